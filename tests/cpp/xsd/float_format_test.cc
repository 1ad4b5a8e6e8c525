/*
 * Checks the text of doubles and floats in both directions. Tables fix the written digits, the
 * accepted spellings and the rounding at awkward points, and a final test sends random bit
 * patterns through format and parse. Floats go through their own pair of functions, because
 * passing through double would give other digits or round twice.
 */
#include "xsd/float_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace quarn::xsd {
namespace {

TEST(FloatFormat, WritesShortestDigitsPositionally) {
  // The table holds views, so this long text needs a named string that outlives them; a temporary
  // built inside the table would leave its view dangling.
  static const std::string smallest_subnormal = "0." + std::string(323, '0') + "5";
  struct Case {
    double value;
    std::string_view text;
  };
  const Case doubles[] = {
      {1, "1"},
      {100, "100"},
      {0.5, "0.5"},
      {0.000001, "0.000001"},
      {1e10, "10000000000"},
      {1e23, "100000000000000000000000"},  // not the exact binary value 99999999999999991611392
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {123.456, "123.456"},
      {5e-324, smallest_subnormal},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : doubles) EXPECT_EQ(format_double(c.value), c.text) << c.text;

  // The values sit in a double field, which holds a float exactly, so the cast in the loop gives
  // back the same float. Written as a double, 0.1f would come out as 0.10000000149011612.
  const Case floats[] = {
      {1, "1"},          {16777216, "16777216"}, {0.1f, "0.1"},  {-0.0f, "-0"},
      {1e10f, "10000000000"},                    {3.4028235e38f, "340282350000000000000000000000000000000"},
      {1.4e-45f, "0.000000000000000000000000000000000000000000001"},
  };
  for (const auto& c : floats) EXPECT_EQ(format_float(static_cast<float>(c.value)), c.text) << c.text;
}

TEST(FloatFormat, ParsesTheLexicalSpace) {
  struct Case {
    std::string_view text;
    double value;
  };
  // An exponent too large for a 64-bit integer is still valid text and has to saturate to infinity
  // or zero, not fail or wrap.
  const Case cases[] = {
      {"1", 1},         {"-1.5", -1.5},   {"+33.3300", 33.33}, {"1e3", 1000}, {"1E-2", 0.01},
      {".5", 0.5},      {"5.", 5},        {"-10.2E3", -10200}, {"0E1", 0},    {"1.5e+2", 150},
      {"INF", INFINITY}, {"+INF", INFINITY}, {"-INF", -INFINITY},
      // Beyond the range: the infinity of the sign; below it: zero of the sign.
      {"1e400", INFINITY}, {"-1e99999999999999999999", -INFINITY}, {"1e-400", 0},
      {"0.000000000000000000001e-99999999999", 0},
  };
  for (const auto& c : cases) {
    auto v = parse_double(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // Equality cannot settle these: -0 equals 0 and NaN does not equal itself, so the sign bit and
  // isnan are checked instead.
  EXPECT_TRUE(std::signbit(*parse_double("-0")));
  EXPECT_TRUE(std::signbit(*parse_double("-1e-400")));
  EXPECT_TRUE(std::isnan(*parse_double("NaN")));
  // The special names are case-sensitive, and NaN takes no sign although INF does. Forms that C
  // number readers know, such as hexadecimal, are refused.
  for (std::string_view bad : {"", "inf", "Infinity", "nan", "-NaN", "+NaN", "1e", "e1", ".",
                               "1.2.3", " 1", "1 ", "0x1p3", "1d", "++1", "1e+-2"})
    EXPECT_FALSE(parse_double(bad)) << bad;
}

TEST(FloatFormat, FloatsRoundOnceFromTheDecimalText) {
  // Just above the midpoint between 1 and the next float: rounding through a double would
  // land on the midpoint and then round down to 1.
  EXPECT_EQ(*parse_float("1.0000000596046447755"), std::nextafter(1.0f, 2.0f));
  // The largest float, and text just below and just above the midpoint to 2^128.
  EXPECT_EQ(*parse_float("3.4028235e38"), 3.4028235e38f);
  // The midpoint between the largest float and 2^128 is about 3.402823567e38: this text lies below
  // it and stays finite, the next one lies above and becomes infinity.
  EXPECT_EQ(*parse_float("3.40282356e38"), 3.4028235e38f);
  EXPECT_EQ(*parse_float("3.4028236e38"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*parse_float("3.5e38"), std::numeric_limits<float>::infinity());
  // 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the one with the even
  // mantissa.
  EXPECT_EQ(*parse_float("16777217"), 16777216.0f);
}

TEST(FloatFormat, RandomValuesRoundTrip) {
  std::mt19937_64 rng(std::random_device{}());
  for (int i = 0; i < 20000; ++i) {
    // Random bits reach subnormals, infinities and every exponent, which random numbers from a
    // plain range would rarely do.
    double d = std::bit_cast<double>(rng());
    float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    // NaN is left out because its text carries none of its payload bits, so the pattern could not
    // come back.
    if (!std::isnan(d)) {
      auto back = parse_double(format_double(d));
      ASSERT_TRUE(back) << format_double(d);
      // Comparing bits instead of values also catches a lost sign on zero.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(d));
    }
    if (!std::isnan(f)) {
      auto back = parse_float(format_float(f));
      ASSERT_TRUE(back) << format_float(f);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(f));
    }
  }
}

}  // namespace
}  // namespace quarn::xsd
