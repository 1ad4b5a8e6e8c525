#pragma once
// The rows of the GeoSPARQL function library that new_evaluator registers, in IRI byte order,
// and the wrapper put around each of them.
#include <span>

#include "functions/extension_function.h"
#include "sparql/eval/config.h"

namespace quarn::geo {

std::span<const functions::FunctionEntry> library_table();

// The callable registered for a library function: it runs the function with a geometry
// cache of its own made current, so that the function's calls during one evaluation read
// each literal once. Made afresh for each evaluator configuration.
sparql::CustomFunction library_wrapper(functions::ExtensionFunction function);

}  // namespace quarn::geo
