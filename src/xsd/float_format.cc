/*
 * Converts between float or double values and their XSD text through templates instantiated for
 * each type, so a float is printed and read in its own precision, without a detour through double.
 * Formatting settles NaN, the infinities and the zeros first, then places the point within the
 * shortest digits. Parsing checks the grammar by hand and measures the magnitude before it calls
 * std::from_chars, which by itself would also take other spellings, such as inf.
 */
#include "xsd/float_format.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quarn::xsd {

namespace {

// Writes the shortest round-trip digits of a finite, non-zero value positionally.
template <typename F>
void append_positional(std::string& out, F value) {
  // The longest text here, a negative double with 17 digits and a three-digit exponent, takes 24
  // characters, so res.ec needs no test.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // std::from_chars reads a minus but not a plus.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits.push_back(c);
  // value = 0.d1d2d3… × 10^(exponent + 1)
  int point = exponent + 1;  // digits before the decimal point
  int count = static_cast<int>(digits.size());
  // Three cases by where the point falls: 1.5e-04 has point -3 and gives 0.00015, 1.5e+03 has
  // point 4 for 2 digits and gives 1500, 1.25e+01 has point 2 for 3 digits and gives 12.5.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
}

template <typename F>
void append_value(std::string& out, F value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
  } else if (value == 0) {
    // -0 equals 0, so only the sign bit tells them apart.
    out += std::signbit(value) ? "-0" : "0";
  } else {
    append_positional(out, value);
  }
}

// Checks the float/double lexical grammar and reads the value in the target precision.
template <typename F>
std::expected<F, XsdError> parse_value(std::string_view s, const char* type_name) {
  auto bad = [&] {
    return std::unexpected(XsdError{std::string("invalid ") + type_name + " lexical form: \"" +
                                    std::string(s) + "\""});
  };
  if (s == "NaN") return std::numeric_limits<F>::quiet_NaN();
  if (s == "INF" || s == "+INF") return std::numeric_limits<F>::infinity();
  if (s == "-INF") return -std::numeric_limits<F>::infinity();
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The number given to std::from_chars starts after the sign, as that function refuses a plus.
  std::size_t body = i;
  std::size_t int_digits = 0, frac_digits = 0;
  bool nonzero = false;
  long long first_nonzero_position = 0;  // power of ten of the first non-zero digit
  long long position = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (s[i] != '0' && !nonzero) {
      nonzero = true;
      first_nonzero_position = static_cast<long long>(int_digits);
    }
    ++int_digits;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (s[i] != '0' && !nonzero) {
        nonzero = true;
        first_nonzero_position = static_cast<long long>(int_digits + frac_digits);
      }
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return bad();
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t exp_begin = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Further digits are read but no longer added, so exponent stays below 10^10 and cannot
      // overflow.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == exp_begin) return bad();
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return bad();
  F zero = negative ? -F(0) : F(0);
  // Zero is settled here, as it has no leading digit to measure: 0e999 is zero, not an infinity.
  if (!nonzero) return zero;
  // Decimal exponent of the leading significant digit decides over- and underflow
  // before the conversion sees absurd exponents.
  position = static_cast<long long>(int_digits) - 1 - first_nonzero_position + exponent;
  // 400 lies outside double's range of about 10^-324 to 10^308, so no representable value is cut
  // off here.
  if (position > 400) return negative ? -std::numeric_limits<F>::infinity()
                                      : std::numeric_limits<F>::infinity();
  if (position < -400) return zero;
  std::string_view number = s.substr(body);
  F value{};
  auto res = std::from_chars(number.data(), number.data() + number.size(), value,
                             std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // std::from_chars leaves value unchanged on this error, so the sign of position tells too
    // large from too small.
    value = position > 0 ? std::numeric_limits<F>::infinity() : F(0);
  } else if (res.ec != std::errc() || res.ptr != number.data() + number.size()) {
    return bad();
  }
  return negative ? -value : value;
}

}  // namespace

std::string format_double(double value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string format_float(float value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::expected<double, XsdError> parse_double(std::string_view lexical) {
  return parse_value<double>(lexical, "xsd:double");
}

std::expected<float, XsdError> parse_float(std::string_view lexical) {
  return parse_value<float>(lexical, "xsd:float");
}

}  // namespace quarn::xsd
