#pragma once
// The one place where xsd:float and xsd:double values become text and text becomes them.
//
// Text: the shortest significant digits that read back as the same value (in the value's
// own precision), written positionally without an exponent: "1", "100", "0.5",
// "0.000001", "10000000000", "-0"; "INF", "-INF" and "NaN" for the special values. Float
// and double use the same rules, so one value always becomes one term. The digits come
// from the shortest scientific form, as a fixed-notation conversion prints the exact
// binary value instead (1e23 would become 99999999999999991611392).
//
// Parsing: the xsd:float/xsd:double lexical space (optional sign, digits with optional
// fraction and exponent, "INF", "+INF", "-INF", "NaN"), rounded once, directly to the target
// precision; magnitudes beyond the largest finite value give the infinity of their sign and
// ones below the smallest subnormal give zero of their sign.
#include <expected>
#include <string>
#include <string_view>

#include "xsd/error.h"

namespace quarn::xsd {

std::string format_double(double value);
std::string format_float(float value);

std::expected<double, XsdError> parse_double(std::string_view lexical);
std::expected<float, XsdError> parse_float(std::string_view lexical);

}  // namespace quarn::xsd
