/*
 * Turns plain number text into a double or an integer, with an empty optional in place of an error
 * when the text does not fit. Doubles go to parse_double, after a look for the extra special words
 * when the caller allows them. Integers are built up as an unsigned 128-bit magnitude, so one
 * template serves the four types instantiated at the end.
 */
#include "xsd/number_text.h"

#include <limits>
#include <type_traits>

#include "xsd/float_format.h"

namespace quarn::xsd {
namespace {

// Folds only ASCII capitals, and only in text: a capital in lower would never match.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> read_double(std::string_view text, FloatWords words) {
  if (words == FloatWords::AnyCase) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      negative = body[0] == '-';
      body.remove_prefix(1);
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
      return negative ? -inf : inf;
    }
    // The sign plays no part here: +nan and -nan give the same NaN as nan.
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  }
  // The xsd:double grammar, its INF and NaN forms included.
  auto value = parse_double(text);
  if (!value) return std::nullopt;
  return *value;
}

template <class T>
std::optional<T> read_integer(std::string_view text, IntegerSigns signs) {
  using U = unsigned __int128;
  // __int128 is named because std::is_signed_v can be false for it in strict standard modes.
  constexpr bool is_signed = std::is_same_v<T, __int128> || std::is_signed_v<T>;
  constexpr int bits = sizeof(T) * 8 - (is_signed ? 1 : 0);
  constexpr U max_positive = (U{1} << bits) - 1;            // the largest T
  constexpr U max_negative = is_signed ? U{1} << bits : 0;  // the magnitude of the smallest T
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || (text[0] == '-' && signs == IntegerSigns::PlusOrMinus))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // For an unsigned T the negative limit is 0, so -0 reads as 0 and -1 is refused.
  const U limit = negative ? max_negative : max_positive;
  U magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<unsigned>(c - '0');
    // Checked before multiplying, so magnitude never passes limit and cannot wrap. For
    // std::int64_t, 9223372036854775808 fails on its last digit (8 > 7), while the same digits
    // after a minus are accepted.
    if (magnitude > limit / 10 || (magnitude == limit / 10 && digit > limit % 10)) {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<T>(magnitude);
  // Negated in the unsigned type, so that the smallest T is reached without overflow.
  return static_cast<T>(~magnitude + 1);
}

template std::optional<std::int64_t> read_integer(std::string_view, IntegerSigns);
template std::optional<std::uint64_t> read_integer(std::string_view, IntegerSigns);
template std::optional<std::uint32_t> read_integer(std::string_view, IntegerSigns);
template std::optional<__int128> read_integer(std::string_view, IntegerSigns);

}  // namespace quarn::xsd
