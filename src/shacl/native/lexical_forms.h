#pragma once
// The number and boolean reading of value comparison.
#include <optional>
#include <string_view>

namespace quarn::shacl::native {

// "true" and "1" are true, "false" and "0" false, byte for byte; anything else is no boolean.
std::optional<bool> parse_xsd_boolean(std::string_view text);

// The xsd:double row's syntax: an optional sign, then digits with an optional fraction and
// exponent, or inf, infinity or nan in any letter case; no blanks. The value as a double.
std::optional<double> parse_decimal_text(std::string_view text);

}  // namespace quarn::shacl::native
