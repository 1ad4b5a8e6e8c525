/*
 * Compares decimal parsing, arithmetic, rounding and ordering with tables of texts and their
 * expected results. A text becomes a value through dec or a direct parse call, goes through one
 * operation, and comes back as canonical text, so comparing strings checks value and spelling
 * together. apply maps an operator name to a method and folds a failed result into the word
 * "error", which lets one table hold successes and overflows. The last test has no table: it draws
 * random operands and checks identities that hold while results stay exact. The tests share no
 * state and can run in any order.
 */
#include "xsd/decimal.h"

#include <gtest/gtest.h>

#include <random>

namespace quarn::xsd {
namespace {

// For literals that have to be valid: value() throws on a text that does not parse, which ends the
// test at once. Tests of refused texts call parse directly.
Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

// The canonical text of `a op b`, or "error".
std::string apply(std::string_view a_text, std::string_view op, std::string_view b_text) {
  Decimal a = dec(a_text), b = dec(b_text);
  std::expected<Decimal, XsdError> r;
  // The last branch takes whatever the others leave, so a misspelt operator in a table would run
  // as modulo instead of being reported.
  if (op == "+") r = a.add(b);
  else if (op == "-") r = a.subtract(b);
  else if (op == "*") r = a.multiply(b);
  else if (op == "/") r = a.divide(b);
  else if (op == "idiv") r = a.integer_divide(b);
  else r = a.modulo(b);
  // The reason for a failure is lost here: a zero divisor and an overflow both read "error".
  return r ? r->to_string() : "error";
}

TEST(Decimal, ParsesAndWritesCanonicalText) {
  struct Case {
    std::string_view lexical;
    std::string_view canonical;
  };
  // Canonical text has no plus sign, no needless zeros, no bare point and no negative zero:
  // 007.250 becomes 7.25 and -0 becomes 0. The last row shows that a long run of zeros after the
  // point does not count against the 38 digits.
  const Case cases[] = {
      {"1", "1"},           {"1.0", "1"},         {"+33.3300", "33.33"}, {"-0", "0"},
      {"0.0", "0"},         {"-.5", "-0.5"},      {"5.", "5"},           {"007.250", "7.25"},
      {"-12.0001", "-12.0001"},
      {"0.00000000000000000000000000000000000001", "0.00000000000000000000000000000000000001"},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
      {"-1.0000000000000000000000000000000000000000", "-1"},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.lexical);
    ASSERT_TRUE(d) << c.lexical;
    EXPECT_EQ(d->to_string(), c.canonical) << c.lexical;
  }
}

TEST(Decimal, RejectsFormsOutsideTheLexicalSpace) {
  for (std::string_view bad : {"", "+", "-", ".", "1e3", "1.2.3", " 1", "1 ", "0x10", "1,5",
                               "INF", "NaN", "--1"})
    EXPECT_FALSE(Decimal::parse(bad)) << bad;
  // The integer form is judged by its spelling, not its value: 1.0 and 1. are whole numbers, yet
  // the point alone gets them refused.
  for (std::string_view bad : {"1.0", "1.", ".5", "1e3"})
    EXPECT_FALSE(Decimal::parse_integer(bad)) << bad;
}

TEST(Decimal, MoreThan38DigitsIsAnUnsupportedValueNotAWrap) {
  // 39 and 40 significant digits: valid XSD, beyond this representation.
  for (std::string_view big : {"100000000000000000000000000000000000000",
                               "-1234567890123456789012345678901234567890",
                               "0.000123456789012345678901234567890123456789",
                               "1.00000000000000000000000000000000000001"}) {
    // The unsupported flag is what separates a well-formed number that is too long from a
    // malformed one, so checking for failure alone would not be enough. Zeros before the first
    // significant digit do not count, but the digits after them do.
    auto d = Decimal::parse(big);
    ASSERT_FALSE(d) << big;
    EXPECT_TRUE(d.error().unsupported) << big;
  }
  // The largest value is 10^38 - 1, so adding 1 needs a 39th digit and fails. The range is
  // symmetric: the negated value minus 1 fails too, while adding -1 moves back inside.
  Decimal max = dec("99999999999999999999999999999999999999");
  EXPECT_FALSE(max.add(dec("1")));
  EXPECT_FALSE(max.multiply(dec("10")));
  EXPECT_FALSE(max.negate().subtract(dec("1")));
  EXPECT_TRUE(max.add(dec("-1")));
}

// Integer division truncates toward zero and the remainder takes the sign of the dividend, so the
// two fit together: -7 idiv 2 is -3, -7 mod 2 is -1, and -3 * 2 - 1 is -7 again.
TEST(Decimal, ArithmeticIsExactTo38DigitsThenRounded) {
  struct Case {
    std::string_view a, op, b, result;  // "error" for an overflow
  };
  // A quotient that does not end keeps 24 digits after the point here, so 2 / 3 ends in 7. For the
  // single rounding, take 1 + 5e-38: the exact sum has 39 significant digits, so one has to go,
  // and the dropped 5 is exactly half a unit of the 37th place, which becomes 1. With 4e-38 the
  // sum falls back to 1. In the wide integer division, 10^15 over 1 + 10^-28 lies just below
  // 10^15, so it truncates to 999999999999999 and leaves almost a whole divisor as remainder.
  const Case cases[] = {
      {"0.1", "+", "0.2", "0.3"},
      {"1.5", "-", "2.25", "-0.75"},
      {"-1.5", "*", "2", "-3"},
      {"0.001", "*", "0.001", "0.000001"},
      {"1", "/", "4", "0.25"},
      {"1", "/", "3", "0.333333333333333333333333"},
      {"2", "/", "3", "0.666666666666666666666667"},
      {"-2", "/", "3", "-0.666666666666666666666667"},
      {"1", "/", "0.001", "1000"},
      {"0.000006", "/", "3", "0.000002"},
      {"10", "/", "-4", "-2.5"},
      {"7", "idiv", "2", "3"},
      {"-7", "idiv", "2", "-3"},
      {"-7", "mod", "2", "-1"},
      {"7.5", "mod", "2", "1.5"},
      // Past 38 digits: the exact result rounded once, half away from zero, to 38 significant
      // and 38 fractional digits; an integer part past 38 digits is an overflow ("error").
      {"100000000000000000000.0", "+", "0.00000000000000000001", "100000000000000000000"},
      {"12345678901234567890.5", "+", "0.123456789012345678905", "12345678901234567890.623456789012345679"},
      {"-12345678901234567890.5", "-", "0.123456789012345678905", "-12345678901234567890.623456789012345679"},
      {"12345678901234567890.5", "-", "0.123456789012345678905", "12345678901234567890.376543210987654321"},
      {"1", "+", "0.00000000000000000000000000000000000005", "1.0000000000000000000000000000000000001"},
      {"1", "+", "0.00000000000000000000000000000000000004", "1"},
      {"10000000000000000000", "-", "0.000000000000000000001", "10000000000000000000"},
      {"0.00000000000000000000000000000000000001", "-", "99999999999999999999999999999999999998",
       "-99999999999999999999999999999999999998"},
      {"99999999999999999999999999999999999998", "+", "0.5", "99999999999999999999999999999999999999"},
      {"99999999999999999999999999999999999999", "+", "0.4", "99999999999999999999999999999999999999"},
      {"99999999999999999999999999999999999999", "+", "0.5", "error"},
      {"12345678901234567890.5", "*", "1.00000000000000000001", "12345678901234567890.623456789012345679"},
      {"0.00000000000000000005", "*", "-0.0000000000000000001", "-0.00000000000000000000000000000000000001"},
      {"0.00000000000000000001", "*", "0.00000000000000000001", "0"},
      {"9999999999999999999.9999999999999999999", "*", "9999999999999999999.9999999999999999999",
       "99999999999999999999999999999999999998"},
      {"99999999999999999999999999999999999999", "*", "1.1", "error"},
      // Integer division and the remainder of operands whose common scale passes 128 bits.
      {"1000000000000000", "idiv", "1.0000000000000000000000000001", "999999999999999"},
      {"1000000000000000", "mod", "1.0000000000000000000000000001", "0.9999999999999000000000000001"},
      {"-0.12345678901234567890123456789012345678", "mod", "100000000000000000000",
       "-0.12345678901234567890123456789012345678"},
      {"99999999999999999999999999999999999999", "idiv", "0.1", "error"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply(c.a, c.op, c.b), c.result) << c.a << c.op << c.b;
}

TEST(Decimal, AStringReadRoundedIsReadAsACastReadsIt) {
  // This text has 39 significant digits, which parse refuses; here the final 9 is rounded off and
  // turns the 8 before it into a 9.
  EXPECT_EQ(Decimal::parse_rounded("0.123456789012345678901234567890123456789")->to_string(),
            "0.12345678901234567890123456789012345679");
  EXPECT_EQ(Decimal::parse_rounded("-99999999999999999999999999999999999999.49")->to_string(),
            "-99999999999999999999999999999999999999");
  EXPECT_EQ(Decimal::parse_rounded("0.000000000000000000000000000000000000005")->to_string(),
            "0.00000000000000000000000000000000000001");
  // Rounding can itself overflow: .49 above is dropped, but .5 carries into a 39th integer digit.
  // Malformed text stays an error, since rounding relaxes the length and not the grammar.
  EXPECT_FALSE(Decimal::parse_rounded("99999999999999999999999999999999999999.5"));
  EXPECT_FALSE(Decimal::parse_rounded("1e3"));
}

// parse treats its two limits differently. Too many significant digits is an error, but a text
// with at most 38 of them that reaches past the 38th decimal place is rounded there.
TEST(Decimal, AFormBelowOneWithFewSignificantDigitsIsRoundedTo38PlacesAsACastRoundsIt) {
  struct Case {
    std::string_view lexical, canonical;
  };
  // Counted in units of the 38th place, the fourth row is -1.49 and gives -1, while the third is
  // exactly 0.5 and goes up to 1. In the last row the carry runs through all the nines and leaves
  // 0.1.
  const Case cases[] = {
      // 39 places, one significant digit: below half a unit of the 38th place.
      {"0.000000000000000000000000000000000000004", "0"},
      {"-0.000000000000000000000000000000000000004", "0"},
      {"0.000000000000000000000000000000000000005", "0.00000000000000000000000000000000000001"},
      {"-0.0000000000000000000000000000000000000149", "-0.00000000000000000000000000000000000001"},
      // 38 significant digits reaching past the 38th place: the last one rounded off.
      {"0.012345678901234567890123456789012345678", "0.01234567890123456789012345678901234568"},
      {"0.099999999999999999999999999999999999999", "0.1"},
  };
  for (const Case& c : cases) {
    auto exact = Decimal::parse(c.lexical);
    ASSERT_TRUE(exact) << c.lexical;
    EXPECT_EQ(exact->to_string(), c.canonical) << c.lexical;
    // Wherever plain parse accepts a text, both ways of reading it have to agree, or a value would
    // depend on which of them read it.
    EXPECT_EQ(Decimal::parse_rounded(c.lexical).value(), *exact) << c.lexical;
  }
}

// A zero divisor comes back as a failed result from all three operations, and 0.0 counts as zero
// just as 0 does.
TEST(Decimal, DivisionByZeroIsAnError) {
  EXPECT_FALSE(dec("1").divide(dec("0")));
  EXPECT_FALSE(dec("1").integer_divide(dec("0.0")));
  EXPECT_FALSE(dec("1").modulo(dec("0")));
}

TEST(Decimal, LargeQuotientsKeepTheirIntegerDigits) {
  // 38 digits leave no room for a fraction: the quotient is rounded to an integer.
  auto r = dec("99999999999999999999999999999999999998").divide(dec("3"));
  ASSERT_TRUE(r);
  // The exact quotient ends in 2 with two thirds left over, so rounding raises the last digit to
  // 3; truncating would leave 2.
  EXPECT_EQ(r->to_string(), "33333333333333333333333333333333333333");
}

TEST(Decimal, RoundingFunctions) {
  struct Case {
    std::string_view x, floor, ceil, round;
  };
  // round sends a tie toward positive infinity, so 2.5 gives 3 but -2.5 gives -2. That differs
  // from the arithmetic above, where ties go away from zero. Results between -1 and 0 that round
  // up are written 0, without a sign.
  const Case cases[] = {
      {"2.5", "2", "3", "3"},     {"-2.5", "-3", "-2", "-2"}, {"-2.6", "-3", "-2", "-3"},
      {"1.1", "1", "2", "1"},     {"-1.6", "-2", "-1", "-2"}, {"7", "7", "7", "7"},
      {"0.5", "0", "1", "1"},     {"-0.5", "-1", "0", "0"},   {"-0.4", "-1", "0", "0"},
  };
  for (const auto& c : cases) {
    Decimal x = dec(c.x);
    EXPECT_EQ(x.floor().to_string(), c.floor) << c.x;
    EXPECT_EQ(x.ceil().to_string(), c.ceil) << c.x;
    EXPECT_EQ(x.round().to_string(), c.round) << c.x;
  }
}

TEST(Decimal, OrderIsNumeric) {
  const std::string_view ascending[] = {"-100", "-1.5", "-1.25", "-0.0000001", "0",
                                        "0.0000001", "0.5", "1", "1.0000000000000000000001",
                                        "12", "99999999999999999999999999999999999999"};
  // Every pair is compared in both directions and each value with itself, so the order of the
  // indexes is the expected answer. Neighbours with different numbers of decimal places catch a
  // comparison that forgets to align them.
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j)
      EXPECT_EQ(dec(ascending[i]) <=> dec(ascending[j]), i <=> j)
          << ascending[i] << " vs " << ascending[j];
  EXPECT_EQ(dec("1.0"), dec("1"));
}

TEST(Decimal, FromBinaryUsesShortestDigits) {
  EXPECT_EQ(Decimal::from_double(0.1)->to_string(), "0.1");
  // A float needs its own conversion: widened to double first, 0.1f would have the shortest digits
  // 0.10000000149011612.
  EXPECT_EQ(Decimal::from_float(0.1f)->to_string(), "0.1");
  EXPECT_EQ(Decimal::from_double(-7.875)->to_string(), "-7.875");
  EXPECT_EQ(Decimal::from_double(1e20)->to_string(), "100000000000000000000");
  // 1e300 needs far more than 38 integer digits, and a decimal has no infinity or NaN, so these
  // three are errors, unlike the tiny value below.
  EXPECT_FALSE(Decimal::from_double(1e300));
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::quiet_NaN()));
  // Beyond 38 fractional digits the nearest representable decimal is taken.
  EXPECT_EQ(Decimal::from_double(1e-300)->to_string(), "0");
}

// The comparison is exact, not within a tolerance, so a result one unit off in the last binary
// place fails.
TEST(Decimal, ToDoubleRoundsOnce) {
  EXPECT_EQ(dec("0.1").to_double(), 0.1);
  EXPECT_EQ(dec("-2.5").to_double(), -2.5);
  EXPECT_EQ(dec("123456789.123456789").to_double(), 123456789.123456789);
}

TEST(Decimal, RandomValuesRoundTripAndStayExact) {
  // The seed differs on each run, so the messages below print the operands; they are what is
  // needed to reproduce a failure.
  std::mt19937_64 rng(std::random_device{}());
  std::uniform_int_distribution<int> scale(0, 18);
  auto random_decimal = [&] {
    std::string text = std::to_string(static_cast<std::int64_t>(rng()));
    int s = scale(rng);
    // The minus sign is not a digit and must not be counted, or the point could land right after
    // it. For -42, a scale of 1 gives -4.2, a scale of 2 leaves the integer as it is, and a scale
    // of 0 gives -42. with a bare point, which parse accepts.
    std::size_t digits = text.size() - (text[0] == '-');
    if (static_cast<std::size_t>(s) < digits) text.insert(text.size() - std::size_t(s), ".");
    return dec(text);
  };
  // The operands are small enough for exact results. A sum has at most 20 integer and 18
  // fractional digits, 38 together. A product of two mantissas is at most 2^126, which also has 38
  // digits, with at most 36 after the point. Subtracting or dividing therefore has to return a
  // itself; wider operands would bring in rounding and break these identities.
  for (int i = 0; i < 5000; ++i) {
    Decimal a = random_decimal(), b = random_decimal();
    ASSERT_EQ(dec(a.to_string()), a) << a.to_string();
    auto sum = a.add(b);
    ASSERT_TRUE(sum) << a.to_string() << " + " << b.to_string();
    EXPECT_EQ(sum->subtract(b).value(), a) << a.to_string() << " + " << b.to_string();
    // The sum lies on the same side of a as b lies of zero, for which the default value stands.
    EXPECT_EQ((*sum <=> a), (b <=> Decimal())) << a.to_string() << " + " << b.to_string();
    auto product = a.multiply(b);
    ASSERT_TRUE(product) << a.to_string() << " * " << b.to_string();
    if (b.sign() != 0) {
      EXPECT_EQ(product->divide(b).value(), a) << a.to_string() << " * " << b.to_string();
    }
  }
}

}  // namespace
}  // namespace quarn::xsd
