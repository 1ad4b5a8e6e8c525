/*
 * Flattens the geometry tables and the functions table into one ordered list of IRI and callable,
 * then feeds that list to a new evaluator configuration. The order matters because a later entry
 * replaces an earlier one with the same IRI.
 */
#include "functions/registration.h"

#include "functions/functions_table.h"

namespace quarn::functions {

sparql::CustomFunction plain_forwarder(ExtensionFunction function) {
  // The lambda holds its own copy of `function`, so the callable can outlive this call.
  return [function](std::span<const rdf::Term> arguments) { return function(arguments); };
}

std::vector<Registration> registration_list(const GeometryTables& geometry) {
  std::vector<Registration> list;
  list.reserve(geometry.library.size() + geometry.engine.size() + functions_table().size());
  for (const FunctionEntry& row : geometry.library) {
    // Library rows alone may need their arguments converted first, hence the optional wrapper.
    list.push_back({std::string(row.text), geometry.wrap_library
                                               ? geometry.wrap_library(row.function)
                                               : plain_forwarder(row.function)});
  }
  for (const FunctionEntry& row : geometry.engine)
    list.push_back({std::string(row.text), plain_forwarder(row.function)});
  for (const FunctionEntry& row : functions_table())
    list.push_back({std::string(row.text), plain_forwarder(row.function)});
  return list;
}

sparql::EvaluatorConfig configuration_with(const GeometryTables& geometry) {
  sparql::EvaluatorConfig config;
  // The temporary list lives until the loop ends, so its strings and callables can be moved out.
  for (Registration& r : registration_list(geometry))
    config.register_function(std::move(r.iri), std::move(r.callable));
  return config;
}

}  // namespace quarn::functions
