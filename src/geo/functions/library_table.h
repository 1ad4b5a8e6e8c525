#pragma once
// The function tables that new_evaluator registers: the GeoSPARQL function library's rows in
// IRI byte order with the wrapper put around each of them, and the engine's geometry rows in
// their registration order. Each IRI stands once in a table; the engine rows for geof:getSRID,
// union, intersection, difference, symDifference and distance replace the library rows of the
// same IRI, and no other row shares an IRI.
#include <span>
#include <string>
#include <vector>

#include "functions/extension_function.h"
#include "sparql/eval/config.h"

namespace quarn::geo {

std::span<const functions::FunctionEntry> library_table();
std::span<const functions::FunctionEntry> engine_table();

// Every geometry function IRI of the two tables once, in ascending byte order.
std::vector<std::string> geosparql_functions();

// The callable registered for a library function: WKT arguments in another supported system
// (or naming CRS84 by another spelling) reach the function rewritten as CRS84 literals. It
// holds no state: the relation functions read their literals through the cache of the
// request (GeometryCache::current()), so one callable serves every configuration and thread.
sparql::CustomFunction library_wrapper(functions::ExtensionFunction function);

}  // namespace quarn::geo
