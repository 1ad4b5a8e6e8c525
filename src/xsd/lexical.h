#pragma once
// Lexical-space checks and canonical forms for every datatype of datatype.h: what SHACL's
// sh:datatype and the parsers' ill-typed-literal checks ask. Lexical forms are taken as
// they stand (no whitespace is stripped: " 1" is not an xsd:integer literal).
#include <expected>
#include <string>
#include <string_view>

#include "xsd/datatype.h"
#include "xsd/error.h"

namespace quarn::xsd {

// Nothing when the text is in the datatype's lexical space (and its value in the type's
// range); an error that says why otherwise.
std::expected<void, XsdError> check_lexical(Datatype datatype, std::string_view lexical);
bool is_valid_lexical(Datatype datatype, std::string_view lexical);

// The canonical form of a valid lexical form (string types keep their text, hexBinary
// becomes upper case, base64Binary loses its spaces, numbers, booleans, dates and
// durations take their canonical texts).
std::expected<std::string, XsdError> canonical_lexical(Datatype datatype,
                                                       std::string_view lexical);

}  // namespace quarn::xsd
