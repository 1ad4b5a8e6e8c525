#pragma once
// The shape of every function that the engine adds to SPARQL: the evaluated arguments of one
// call in call order in, one RDF term or nothing out. Nothing makes the call an expression
// error (a FILTER rejects the solution, BIND leaves its variable unbound). A function checks
// the number of its arguments itself, never throws, keeps no state between calls and can be
// called from any thread.
#include <optional>
#include <span>
#include <string_view>

#include "rdf/term.h"

namespace quarn::functions {

using ExtensionFunction = std::optional<rdf::Term> (*)(std::span<const rdf::Term> arguments);

// One row of a function table: a full IRI and the function registered under it.
struct FunctionEntry {
  std::string_view text;
  ExtensionFunction function;
};

}  // namespace quarn::functions
