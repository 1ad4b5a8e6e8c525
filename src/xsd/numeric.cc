/*
 * Holds a number as a type tag plus one slot per representation, and computes on such values. The
 * integer and decimal types share the exact Decimal slot; float and double have their own, and
 * only the slot that the tag selects is meaningful. Binary operators and compare take the larger
 * tag of the two operands, promote both to it and then work in that one representation. Errors
 * from exact arithmetic come back through std::expected, while float and double results follow
 * floating-point rules.
 */
#include "xsd/numeric.h"

#include <algorithm>
#include <cmath>

#include "util/error.h"
#include "xsd/float_format.h"

namespace quarn::xsd {

// Every Integer passes through this check, apart from the default-constructed 0, so code that sees
// the Integer tag may rely on the decimal being whole.
Numeric Numeric::integer(const Decimal& value) {
  if (!value.is_integer()) util::invariant_failure("xsd integer built from a fractional decimal");
  Numeric n;
  n.type_ = NumericType::Integer;
  n.exact_ = value;
  return n;
}

Numeric Numeric::integer(std::int64_t value) { return integer(Decimal::from_int64(value)); }

Numeric Numeric::decimal(const Decimal& value) {
  Numeric n;
  n.type_ = NumericType::Decimal;
  n.exact_ = value;
  return n;
}

Numeric Numeric::of_float(float value) {
  Numeric n;
  n.type_ = NumericType::Float;
  n.float_ = value;
  return n;
}

Numeric Numeric::of_double(double value) {
  Numeric n;
  n.type_ = NumericType::Double;
  n.double_ = value;
  return n;
}

// Float, double and decimal texts go straight to their own parsers. The remaining types must be
// integer-derived; their value is checked against the datatype's range and then stored as a plain
// Integer, so the narrower datatype is not remembered.
std::expected<Numeric, XsdError> Numeric::parse(std::string_view lexical, Datatype datatype) {
  switch (datatype) {
    case Datatype::Float: {
      auto value = parse_float(lexical);
      if (!value) return std::unexpected(value.error());
      return of_float(*value);
    }
    case Datatype::Double: {
      auto value = parse_double(lexical);
      if (!value) return std::unexpected(value.error());
      return of_double(*value);
    }
    case Datatype::Decimal: {
      auto value = Decimal::parse(lexical);
      if (!value) return std::unexpected(value.error());
      return decimal(*value);
    }
    default: break;
  }
  if (!is_integer_derived(datatype))
    return std::unexpected(XsdError{"not a numeric datatype: " +
                                    std::string(datatype_iri(datatype))});
  IntegerRange range = integer_range(datatype);
  auto value = Decimal::parse_integer(lexical);
  if (!value) {
    // Too many digits: still out of the type's range when that side of it is bounded.
    bool negative = lexical.starts_with('-');
    // An unsupported value has no decimal to compare, so the sign picks the bound to consult. A
    // very long positive xsd:nonNegativeInteger has no upper bound and keeps the parser's error,
    // while a long negative one is reported as out of range.
    if (value.error().unsupported && (negative ? range.min : range.max))
      return std::unexpected(XsdError{"value " + std::string(lexical) + " is out of the range of " +
                                      std::string(datatype_iri(datatype))});
    return std::unexpected(value.error());
  }
  // The mantissa is compared as if it were the whole value, which relies on parse_integer giving a
  // decimal without fraction digits. An absent bound leaves that side open.
  if ((range.min && value->mantissa() < *range.min) ||
      (range.max && value->mantissa() > *range.max))
    return std::unexpected(XsdError{"value " + value->to_string() + " is out of the range of " +
                                    std::string(datatype_iri(datatype))});
  return integer(*value);
}

double Numeric::to_double() const {
  switch (type_) {
    case NumericType::Float: return float_;
    case NumericType::Double: return double_;
    default: return exact_.to_double();
  }
}

// The tag is tested first because the unused float slots hold 0; exact values are never NaN.
bool Numeric::is_nan() const {
  return (type_ == NumericType::Float && std::isnan(float_)) ||
         (type_ == NumericType::Double && std::isnan(double_));
}

std::string Numeric::canonical() const {
  switch (type_) {
    case NumericType::Float: return format_float(float_);
    case NumericType::Double: return format_double(double_);
    default: return exact_.to_string();
  }
}

Datatype Numeric::datatype() const {
  switch (type_) {
    case NumericType::Integer: return Datatype::Integer;
    case NumericType::Decimal: return Datatype::Decimal;
    case NumericType::Float: return Datatype::Float;
    case NumericType::Double: return Datatype::Double;
  }
  return Datatype::Double;
}

// Relies on the declaration order of NumericType. A target equal to or narrower than the current
// type returns the value unchanged, so callers may pass a common type without checking.
Numeric Numeric::promote(NumericType to) const {
  if (to <= type_) return *this;
  switch (to) {
    case NumericType::Decimal: return decimal(exact_);
    case NumericType::Float: return of_float(exact_.to_float());
    case NumericType::Double:
      // A Float must be widened from its own slot, since its exact slot is just the default 0.
      return of_double(type_ == NumericType::Float ? double(float_) : exact_.to_double());
    case NumericType::Integer: break;
  }
  return *this;
}

namespace {

// Applies an operator after promoting both operands to their common type.
template <typename ExactOp, typename BinaryOp>
std::expected<Numeric, XsdError> arithmetic(const Numeric& a, const Numeric& b, ExactOp exact,
                                            BinaryOp binary) {
  // The enumerators are declared in promotion order, so the larger one is the common type.
  NumericType type = std::max(a.type(), b.type());
  Numeric x = a.promote(type), y = b.promote(type);
  switch (type) {
    case NumericType::Integer:
    case NumericType::Decimal: {
      std::expected<Decimal, XsdError> value = exact(x.exact(), y.exact());
      if (!value) return std::unexpected(value.error());
      // An Integer result must be whole or Numeric::integer fails its invariant. Sums, differences
      // and products of integers are; quotients are not, which is why divide never gets here with
      // Integer operands.
      return type == NumericType::Integer ? Numeric::integer(*value) : Numeric::decimal(*value);
    }
    // The generic lambdas receive two floats here and return a float, so the result is not
    // computed through the Double slot.
    case NumericType::Float: return Numeric::of_float(binary(x.float_value(), y.float_value()));
    case NumericType::Double:
      return Numeric::of_double(binary(x.double_value(), y.double_value()));
  }
  return std::unexpected(XsdError{"unknown numeric type"});
}

}  // namespace

std::expected<Numeric, XsdError> add(const Numeric& a, const Numeric& b) {
  return arithmetic(
      a, b, [](const Decimal& x, const Decimal& y) { return x.add(y); },
      [](auto x, auto y) { return x + y; });
}

std::expected<Numeric, XsdError> subtract(const Numeric& a, const Numeric& b) {
  return arithmetic(
      a, b, [](const Decimal& x, const Decimal& y) { return x.subtract(y); },
      [](auto x, auto y) { return x - y; });
}

std::expected<Numeric, XsdError> multiply(const Numeric& a, const Numeric& b) {
  return arithmetic(
      a, b, [](const Decimal& x, const Decimal& y) { return x.multiply(y); },
      [](auto x, auto y) { return x * y; });
}

// Raising the common type to at least Decimal keeps 1 divided by 2 from being wrapped as an
// Integer, which would break that type's invariant. Float and Double operands are unaffected.
std::expected<Numeric, XsdError> divide(const Numeric& a, const Numeric& b) {
  // Integer division yields a decimal.
  NumericType type = std::max({a.type(), b.type(), NumericType::Decimal});
  return arithmetic(
      a.promote(type), b.promote(type),
      [](const Decimal& x, const Decimal& y) { return x.divide(y); },
      [](auto x, auto y) { return x / y; });
}

namespace {

// Applies the exact or the binary operation according to the tag and keeps the operand's type. The
// exact operation must turn a whole decimal into a whole decimal, or rewrapping an Integer fails.
template <typename ExactOp, typename BinaryOp>
Numeric unary(const Numeric& a, ExactOp exact, BinaryOp binary) {
  switch (a.type()) {
    case NumericType::Integer: return Numeric::integer(exact(a.exact()));
    case NumericType::Decimal: return Numeric::decimal(exact(a.exact()));
    case NumericType::Float: return Numeric::of_float(binary(a.float_value()));
    case NumericType::Double: return Numeric::of_double(binary(a.double_value()));
  }
  return a;
}

// Half toward positive infinity, keeping the sign of zero for -0.5 < x < 0.
template <typename F>
F round_half_up(F x) {
  if (std::isnan(x) || std::isinf(x)) return x;
  // x - floor(x) is exact, unlike x + 0.5 for the largest value below 0.5.
  F f = std::floor(x);
  // For -2.5 the floor is -3 and the difference 0.5, so the result is -2; 2.5 gives 3.
  F r = (x - f >= F(0.5)) ? f + 1 : f;
  // For -0.3 the floor is -1 and the difference 0.7, so r is -1 + 1 = +0 and the sign has to be
  // put back.
  if (r == 0 && std::signbit(x)) return -F(0);
  return r;
}

}  // namespace

Numeric negate(const Numeric& a) {
  return unary(a, [](const Decimal& d) { return d.negate(); }, [](auto x) { return -x; });
}

// std::fabs clears the sign bit, so -0 becomes 0, and its float overload keeps single precision.
Numeric abs(const Numeric& a) {
  return unary(a, [](const Decimal& d) { return d.abs(); }, [](auto x) { return std::fabs(x); });
}

Numeric floor(const Numeric& a) {
  return unary(a, [](const Decimal& d) { return d.floor(); }, [](auto x) { return std::floor(x); });
}

Numeric ceil(const Numeric& a) {
  return unary(a, [](const Decimal& d) { return d.ceil(); }, [](auto x) { return std::ceil(x); });
}

Numeric round(const Numeric& a) {
  return unary(a, [](const Decimal& d) { return d.round(); },
               [](auto x) { return round_half_up(x); });
}

// Exact operands are compared as decimals only when both are exact. Against a Float or Double the
// exact side is converted first and may lose digits, so two different integers can both compare
// equal to the same float.
std::partial_ordering compare(const Numeric& a, const Numeric& b) {
  NumericType type = std::max(a.type(), b.type());
  Numeric x = a.promote(type), y = b.promote(type);
  switch (type) {
    case NumericType::Integer:
    case NumericType::Decimal: return x.exact() <=> y.exact();
    case NumericType::Float: return x.float_value() <=> y.float_value();
    case NumericType::Double: return x.double_value() <=> y.double_value();
  }
  return std::partial_ordering::unordered;
}

}  // namespace quarn::xsd
