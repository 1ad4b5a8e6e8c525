#pragma once
// The function tables that new_evaluator registers: the GeoSPARQL function library's 43 rows
// in IRI byte order with the wrapper put around each of them, and the engine's 12 geometry
// rows in their registration order (the last six replace library rows of the same IRI).
#include <span>

#include "functions/extension_function.h"
#include "sparql/eval/config.h"

namespace quarn::geo {

std::span<const functions::FunctionEntry> library_table();
std::span<const functions::FunctionEntry> engine_table();

// The callable registered for a library function: WKT arguments in another supported system
// (or naming CRS84 by another spelling) reach the function rewritten as CRS84 literals. It
// holds no state: the relation functions read their literals through the cache of the
// request (GeometryCache::current()), so one callable serves every configuration and thread.
sparql::CustomFunction library_wrapper(functions::ExtensionFunction function);

}  // namespace quarn::geo
