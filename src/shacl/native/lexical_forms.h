#pragma once
// The lexical-form checks of sh:datatype and the number reading of value comparison.
#include <optional>
#include <string_view>

namespace quarn::shacl::native {

// "true" and "1" are true, "false" and "0" false, byte for byte; anything else is no boolean.
std::optional<bool> parse_xsd_boolean(std::string_view text);

// The xsd:double row's syntax: an optional sign, then digits with an optional fraction and
// exponent, or inf, infinity or nan in any letter case; no blanks. The value as a double.
std::optional<double> parse_decimal_text(std::string_view text);

// Whether the lexical form is well formed for the datatype IRI: the integer types (xsd:integer
// within 64 bits, the derived types within their ranges), decimal, double, float, boolean,
// dateTime and dateTimeStamp (a timezone is not required), and the three duration types are
// checked; every other datatype is taken as well formed.
bool well_formed_lexical(std::string_view datatype, std::string_view lexical);

}  // namespace quarn::shacl::native
