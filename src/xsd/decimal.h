#pragma once
// xsd:decimal (and xsd:integer, a decimal with no fractional digits) as an exact value: a
// signed mantissa of at most 38 decimal digits with a decimal scale of 0 to 38. A result that
// needs more digits is rounded (half away from zero) to 38 significant and at most 38
// fractional digits, as XPath permits; one whose integer part needs more than 38 digits is an
// overflow error, never wrapped. The quotient of a division keeps DIVISION_SCALE fractional
// digits at most, rounded the same way. Reading a lexical form keeps its 38 significant
// digits exactly and rounds off, the same way, digits past the 38th after the point (a value
// below 1 written with many leading zeros); a form with more significant digits is an
// unsupported value, unless it is read rounded (parse_rounded, the cast of a string).
//
// Canonical text follows XML Schema 1.1: no trailing fractional zeros and no decimal
// point for integral values ("1", "-2.5", "0"). This is also what the SPARQL test suites
// expect from arithmetic (CEIL(2.5) is "3"^^xsd:decimal).
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "xsd/error.h"

namespace quarn::xsd {

class Decimal {
 public:
  static constexpr int MAX_DIGITS = 38;
  static constexpr int DIVISION_SCALE = 24;

  constexpr Decimal() = default;  // zero
  static Decimal from_int64(std::int64_t value);
  // The xsd:decimal lexical space: optional sign, digits with an optional '.' part; rounded
  // to 38 digits after the point, an error past 38 significant digits.
  static std::expected<Decimal, XsdError> parse(std::string_view lexical);
  // The same, rounded to 38 digits as arithmetic rounds; an error only when the integer part
  // has more than 38 digits.
  static std::expected<Decimal, XsdError> parse_rounded(std::string_view lexical);
  // The xsd:integer lexical space: optional sign and digits.
  static std::expected<Decimal, XsdError> parse_integer(std::string_view lexical);
  // The value of the shortest decimal digits that read back as the same double (so 0.1
  // gives 0.1); NaN and the infinities are errors.
  static std::expected<Decimal, XsdError> from_double(double value);
  static std::expected<Decimal, XsdError> from_float(float value);

  // Canonical xsd:decimal text ("1", "0.5", "-12.25").
  std::string to_string() const;
  // The double (float) nearest to the value.
  double to_double() const;
  float to_float() const;
  std::optional<std::int64_t> to_int64() const;

  bool is_integer() const { return scale_ == 0; }
  int sign() const { return mantissa_ < 0 ? -1 : (mantissa_ > 0 ? 1 : 0); }
  __int128 mantissa() const { return mantissa_; }
  int scale() const { return scale_; }

  Decimal negate() const;
  Decimal abs() const;
  std::expected<Decimal, XsdError> add(const Decimal& other) const;
  std::expected<Decimal, XsdError> subtract(const Decimal& other) const;
  std::expected<Decimal, XsdError> multiply(const Decimal& other) const;
  // Division by zero is an error.
  std::expected<Decimal, XsdError> divide(const Decimal& other) const;
  // Integer division truncated toward zero, and the remainder with the dividend's sign
  // (XPath idiv and mod); division by zero is an error.
  std::expected<Decimal, XsdError> integer_divide(const Decimal& other) const;
  std::expected<Decimal, XsdError> modulo(const Decimal& other) const;

  Decimal floor() const;
  Decimal ceil() const;
  // Half toward positive infinity (SPARQL ROUND: round(-2.5) is -2).
  Decimal round() const;
  // Drops the fractional digits.
  Decimal truncate() const;

  friend bool operator==(const Decimal& a, const Decimal& b) = default;
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

  // Builds mantissa × 10^-scale, dropping trailing fractional zeros; an error when the
  // mantissa has more than MAX_DIGITS digits or the scale leaves 0..MAX_DIGITS.
  static std::expected<Decimal, XsdError> make(__int128 mantissa, int scale);

 private:
  __int128 mantissa_ = 0;
  int scale_ = 0;
};

}  // namespace quarn::xsd
