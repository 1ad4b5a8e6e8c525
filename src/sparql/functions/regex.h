#pragma once
// REGEX and REPLACE on XPath regular expressions (see xsd/xpath_regex.h). Patterns RE2
// cannot compile (back-references, malformed syntax) and unknown flags are expression errors.
#include "sparql/functions/literals.h"
#include "xsd/xpath_regex.h"

namespace quarn::sparql::functions {

// REGEX(text, pattern[, flags]).
BoolResult regex(xsd::RegexCache& cache, const rdf::Term& text, const rdf::Term& pattern,
                     const rdf::Term* flags);
// REPLACE(text, pattern, replacement[, flags]).
FunctionResult replace(xsd::RegexCache& cache, const rdf::Term& text, const rdf::Term& pattern,
                       const rdf::Term& replacement, const rdf::Term* flags);

}  // namespace quarn::sparql::functions
