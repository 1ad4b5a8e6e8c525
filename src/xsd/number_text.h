#pragma once
// The one reader of floating-point number texts for callers that are not reading a typed
// literal's value (those use xsd::Numeric): SHACL's lexical checks, comparisons and sh:order,
// the extension functions' arguments, Python's term conversion. Each caller names how
// leniently it reads the special values; the digits follow the xsd:double grammar throughout.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn::xsd {

enum class FloatWords : std::uint8_t {
  Xsd,      // INF, +INF, -INF and NaN, exactly as xsd:double writes them
  AnyCase,  // an optional sign, then inf, infinity or nan in any letter case
};

// An optional sign, digits with at most one point (one digit at least) and an optional
// exponent, no blanks; or a special value by `words`. The nearest double; beyond the range the
// infinity or zero of the text's sign. Nothing for any other text.
std::optional<double> read_double(std::string_view text, FloatWords words);

}  // namespace quarn::xsd
