#pragma once
// The XPath constructor functions that SPARQL calls as casts (xsd:integer(?x),
// xsd:dateTime(?s), …).
#include <expected>
#include <string>
#include <string_view>

#include "xsd/datatype.h"
#include "xsd/error.h"
#include "xsd/value.h"

namespace quarn::xsd {

// A cast as XPath defines it: the value converted to the target datatype, or an error
// for a value the target cannot take ("abc" to integer, NaN to decimal, 300 to byte) or a
// pair that XPath forbids (date to integer). From the string family the text, with its
// leading and trailing whitespace removed, is read in the target's lexical space; to the
// string family the canonical text is taken.
std::expected<Value, XsdError> cast(const Value& value, Datatype to);
// The same, from and to lexical forms: the canonical text of the cast value.
std::expected<std::string, XsdError> cast_lexical(std::string_view lexical, Datatype from,
                                                  Datatype to);

}  // namespace quarn::xsd
