#pragma once
// SPARQL/XPath numeric values: xsd:integer (every integer-derived type counts as it), xsd:decimal,
// xsd:float and xsd:double, with type promotion (integer < decimal < float < double) and
// the arithmetic operators. Integer arithmetic is exact (an overflow is an error), decimal
// arithmetic exact to the 38 digits a decimal keeps and rounded past them (decimal.h); float
// arithmetic runs in single precision, double in double precision.
#include <compare>
#include <expected>
#include <string>
#include <string_view>

#include "xsd/datatype.h"
#include "xsd/decimal.h"
#include "xsd/error.h"

namespace quarn::xsd {

// In promotion order.
enum class NumericType : std::uint8_t { Integer, Decimal, Float, Double };

class Numeric {
 public:
  Numeric() = default;  // the integer 0
  // An integral decimal as an xsd:integer (a fractional one is a broken invariant).
  static Numeric integer(const Decimal& value);
  static Numeric integer(std::int64_t value);
  static Numeric decimal(const Decimal& value);
  static Numeric of_float(float value);
  static Numeric of_double(double value);

  // The value of a lexical form of a numeric datatype (integer-derived types are checked
  // against their ranges and give an Integer).
  static std::expected<Numeric, XsdError> parse(std::string_view lexical, Datatype datatype);

  NumericType type() const { return type_; }
  // The exact value of an Integer or Decimal.
  const Decimal& exact() const { return exact_; }
  float float_value() const { return float_; }
  double double_value() const { return double_; }
  // The value as a double, whatever the type.
  double to_double() const;
  bool is_nan() const;

  // Canonical text in the value's type (decimal and integer per Decimal, float and double
  // per float_format.h).
  std::string canonical() const;
  // xsd:integer, xsd:decimal, xsd:float or xsd:double.
  Datatype datatype() const;

  // The value converted up to a wider type (never narrower).
  Numeric promote(NumericType to) const;

 private:
  NumericType type_ = NumericType::Integer;
  Decimal exact_;
  float float_ = 0;
  double double_ = 0;
};

// Operands are promoted to their common type first. Integer division gives a decimal;
// integer or decimal division by zero is an error, float or double division by zero
// gives an infinity or NaN.
std::expected<Numeric, XsdError> add(const Numeric& a, const Numeric& b);
std::expected<Numeric, XsdError> subtract(const Numeric& a, const Numeric& b);
std::expected<Numeric, XsdError> multiply(const Numeric& a, const Numeric& b);
std::expected<Numeric, XsdError> divide(const Numeric& a, const Numeric& b);
Numeric negate(const Numeric& a);
Numeric abs(const Numeric& a);
Numeric floor(const Numeric& a);
Numeric ceil(const Numeric& a);
// Half toward positive infinity, as SPARQL ROUND.
Numeric round(const Numeric& a);

// Value comparison after promotion; unordered when a NaN takes part. -0 equals 0.
std::partial_ordering compare(const Numeric& a, const Numeric& b);

}  // namespace quarn::xsd
