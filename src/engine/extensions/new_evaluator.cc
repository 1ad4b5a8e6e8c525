#include "engine/extensions/new_evaluator.h"

#include "engine/extensions/geometry_tables.h"
#include "functions/registration.h"
#include "geo/functions/library_table.h"

namespace quarn::engine {

sparql::EvaluatorConfig new_evaluator() {
  // Every call registers the same functions: they are registered once, and each copy shares
  // them until it registers a function of its own (so each caller still gets a configuration
  // of its own). Never destroyed: a daemon thread may make a copy while the interpreter's exit
  // runs the process's static destructors.
  static const sparql::EvaluatorConfig& registered =
      *new sparql::EvaluatorConfig(functions::configuration_with(geometry_tables()));
  return registered;
}

std::vector<std::string> geosparql_functions() { return geo::geosparql_functions(); }

}  // namespace quarn::engine
