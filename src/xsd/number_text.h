#pragma once
// The one reader of number texts for callers that are not reading a typed literal's value
// (those use xsd::Numeric): SHACL's lexical checks, parameters, comparisons and sh:order, the
// extension functions' arguments, Python's term conversion. Each caller names how leniently it
// reads: which special values a double may be, which signs an integer may carry, and the type
// whose range bounds it.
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

enum class IntegerSigns : std::uint8_t {
  PlusOrMinus,
  PlusOnly,  // counts and other parameters that are never negative
};

// An optional sign by `signs` and one or more ASCII digits, no blanks; nothing when the value
// lies outside T. T is std::int64_t, std::uint64_t, std::uint32_t or __int128.
template <class T>
std::optional<T> read_integer(std::string_view text, IntegerSigns signs);

extern template std::optional<std::int64_t> read_integer(std::string_view, IntegerSigns);
extern template std::optional<std::uint64_t> read_integer(std::string_view, IntegerSigns);
extern template std::optional<std::uint32_t> read_integer(std::string_view, IntegerSigns);
extern template std::optional<__int128> read_integer(std::string_view, IntegerSigns);

}  // namespace quarn::xsd
