/*
 * Exercises Numeric, a number that carries its XSD datatype, through parsing, arithmetic,
 * comparison and rounding. Operands enter as text through num, and arithmetic and rounding results
 * are read back with canonical(), so expectations are exact strings with no tolerance. Two
 * families behave differently throughout: integers and decimals are exact and report overflow or a
 * zero divisor as an error, while float and double yield INF or NaN.
 */
#include "xsd/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::xsd {
namespace {

Numeric num(std::string_view lexical, Datatype datatype) {
  auto n = Numeric::parse(lexical, datatype);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. After a failed parse the caller goes on with a default Numeric,
  // with the failure already recorded.
  EXPECT_TRUE(n) << lexical;
  return n.value_or(Numeric());
}

TEST(Numeric, ArithmeticPromotesToTheWiderType) {
  struct Case {
    std::string_view a;
    Datatype ta;
    char op;
    std::string_view b;
    Datatype tb;
    std::string_view result;
    Datatype type;
  };
  using D = Datatype;
  // Derived integer types give a plain Integer, which is why the largest Long plus 1 does not
  // overflow. Dividing integers gives a Decimal even when the quotient is whole, as in 4/2. In the
  // mixed Float and Double row, 0.1 is first rounded to float and then widened to about
  // 0.10000000149, and that error shows in the sum.
  const Case cases[] = {
      {"1", D::Integer, '+', "2", D::Integer, "3", D::Integer},
      {"1", D::Int, '+', "2", D::Byte, "3", D::Integer},
      {"1", D::Integer, '/', "2", D::Integer, "0.5", D::Decimal},
      {"4", D::Integer, '/', "2", D::Integer, "2", D::Decimal},
      {"1", D::Integer, '+', "0.5", D::Decimal, "1.5", D::Decimal},
      {"1", D::Integer, '*', "1.5", D::Float, "1.5", D::Float},
      {"0.1", D::Decimal, '+', "0.2", D::Decimal, "0.3", D::Decimal},
      {"0.1", D::Double, '+', "0.2", D::Double, "0.30000000000000004", D::Double},
      {"0.1", D::Float, '+', "0.2", D::Double, "0.30000000149011613", D::Double},
      {"1", D::Float, '/', "0", D::Integer, "INF", D::Float},
      {"-1", D::Double, '/', "0", D::Double, "-INF", D::Double},
      {"0", D::Double, '/', "0", D::Double, "NaN", D::Double},
      {"9223372036854775807", D::Long, '+', "1", D::Integer, "9223372036854775808", D::Integer},
  };
  for (const auto& c : cases) {
    Numeric a = num(c.a, c.ta), b = num(c.b, c.tb);
    // Any operator character other than +, - and * divides.
    std::expected<Numeric, XsdError> r = c.op == '+'   ? add(a, b)
                                         : c.op == '-' ? subtract(a, b)
                                         : c.op == '*' ? multiply(a, b)
                                                       : divide(a, b);
    ASSERT_TRUE(r) << c.a << c.op << c.b;
    // Comparing text lets the NaN row pass, since NaN as a value does not equal itself.
    EXPECT_EQ(r->canonical(), c.result) << c.a << c.op << c.b;
    EXPECT_EQ(r->datatype(), c.type) << c.a << c.op << c.b;
  }
}

TEST(Numeric, ExactOverflowAndDivisionByZeroAreErrors) {
  // 38 nines, the largest integer of 38 digits. Adding 1 needs a 39th digit and must fail,
  // although 10 to the power 38 would still fit a signed 128-bit integer.
  Numeric big = num("99999999999999999999999999999999999999", Datatype::Integer);
  EXPECT_FALSE(add(big, Numeric::integer(1)));
  EXPECT_FALSE(multiply(big, big));
  EXPECT_FALSE(divide(Numeric::integer(1), Numeric::integer(0)));
  EXPECT_FALSE(divide(num("1.5", Datatype::Decimal), num("0.0", Datatype::Decimal)));
}

TEST(Numeric, DerivedIntegerTypesCheckTheirRanges) {
  struct Case {
    std::string_view lexical;
    Datatype type;
    bool valid;
  };
  using D = Datatype;
  // Both the written form and the value count: "1.0" is no Int despite its whole value, while "-0"
  // is a valid UnsignedInt because its value is zero.
  const Case cases[] = {
      {"127", D::Byte, true},   {"128", D::Byte, false},  {"-128", D::Byte, true},
      {"-129", D::Byte, false}, {"255", D::UnsignedByte, true}, {"-1", D::UnsignedByte, false},
      {"-0", D::UnsignedInt, true}, {"0", D::PositiveInteger, false},
      {"0", D::NegativeInteger, false}, {"-1", D::NegativeInteger, true},
      {"1", D::NonPositiveInteger, false}, {"0", D::NonPositiveInteger, true},
      {"9223372036854775807", D::Long, true}, {"9223372036854775808", D::Long, false},
      {"18446744073709551615", D::UnsignedLong, true},
      {"18446744073709551616", D::UnsignedLong, false},
      {"2147483648", D::Int, false}, {"-32769", D::Short, false},
      {"1.0", D::Int, false}, {"+5", D::Integer, true},
      {"1234567890123456789012345678901234567890", D::Long, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Numeric::parse(c.lexical, c.type).has_value(), c.valid)
        << c.lexical << " " << datatype_iri(c.type);
}

TEST(Numeric, CompareAcrossTypes) {
  using D = Datatype;
  EXPECT_EQ(compare(num("1", D::Integer), num("1.0", D::Decimal)), std::partial_ordering::equivalent);
  EXPECT_EQ(compare(num("1", D::Integer), num("1E0", D::Double)), std::partial_ordering::equivalent);
  // The decimal is promoted to float first, so both are the float nearest to 0.1.
  EXPECT_EQ(compare(num("0.1", D::Decimal), num("0.1", D::Float)), std::partial_ordering::equivalent);
  // Widening keeps the float's rounding error, so the right side is about 0.10000000149, while the
  // decimal becomes the double nearest to 0.1 and is less.
  EXPECT_EQ(compare(num("0.1", D::Decimal), num("0.1", D::Float).promote(NumericType::Double)),
            std::partial_ordering::less);
  EXPECT_EQ(compare(num("-0", D::Double), num("0", D::Integer)), std::partial_ordering::equivalent);
  EXPECT_EQ(compare(num("NaN", D::Double), num("NaN", D::Double)), std::partial_ordering::unordered);
  EXPECT_EQ(compare(num("INF", D::Float), num("1e308", D::Double)), std::partial_ordering::greater);
  // As text "2" would sort after "10"; the order must be that of the values.
  EXPECT_EQ(compare(num("2", D::Integer), num("10", D::Integer)), std::partial_ordering::less);
}

TEST(Numeric, RoundingKeepsTheType) {
  struct Case {
    std::string_view x;
    Datatype type;
    std::string_view floor, ceil, round, abs;
  };
  using D = Datatype;
  // Halves round towards positive infinity, so 2.5 gives 3 but -2.5 gives -2. Doubles keep the
  // sign when they round to zero from below, hence "-0" for -0.3. The row just under one half
  // catches rounding done as floor(x + 0.5): that sum rounds up to 1.0 and would give 1 instead of
  // 0.
  const Case cases[] = {
      {"2.5", D::Decimal, "2", "3", "3", "2.5"},
      {"-2.5", D::Double, "-3", "-2", "-2", "2.5"},
      {"-0.3", D::Double, "-1", "-0", "-0", "0.3"},
      {"0.49999999999999994", D::Double, "0", "1", "0", "0.49999999999999994"},
      {"-7", D::Integer, "-7", "-7", "-7", "7"},
      {"INF", D::Float, "INF", "INF", "INF", "INF"},
      {"NaN", D::Float, "NaN", "NaN", "NaN", "NaN"},
  };
  for (const auto& c : cases) {
    Numeric x = num(c.x, c.type);
    EXPECT_EQ(floor(x).canonical(), c.floor) << c.x;
    EXPECT_EQ(ceil(x).canonical(), c.ceil) << c.x;
    EXPECT_EQ(round(x).canonical(), c.round) << c.x;
    EXPECT_EQ(abs(x).canonical(), c.abs) << c.x;
    // The canonical text cannot show this, as a decimal 3 and an integer 3 read the same.
    EXPECT_EQ(round(x).type(), x.type());
  }
}

}  // namespace
}  // namespace quarn::xsd
