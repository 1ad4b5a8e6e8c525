/*
 * Builds a new evaluator configuration from the geometry tables on each call, and forwards the
 * GeoSPARQL function list from the function library.
 */
#include "engine/query/new_evaluator.h"

#include "engine/query/geometry_tables.h"
#include "functions/geometry_iris.h"
#include "functions/registration.h"

namespace quarn::engine {

sparql::EvaluatorConfig new_evaluator() { return functions::configuration_with(geometry_tables()); }

std::vector<std::string> geosparql_functions() { return functions::geosparql_functions(); }

}  // namespace quarn::engine
