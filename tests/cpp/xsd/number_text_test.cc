// The shared number reader under each leniency its callers name: FloatWords::Xsd (the adapted
// engine's literal values) and FloatWords::AnyCase (the native engine's checks and comparisons,
// sh:order, node expressions, the extension functions' arguments, Python's term conversion).
#include "xsd/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace quarn::xsd {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();
const std::optional<double> NONE;

struct Case {
  std::string name;
  std::string text;
  std::optional<double> xsd;       // read with FloatWords::Xsd
  std::optional<double> any_case;  // read with FloatWords::AnyCase
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Equal values, the sign of a zero included; NaN equals NaN.
bool same(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return a.has_value() == b.has_value();
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return *a == *b && std::signbit(*a) == std::signbit(*b);
}

const Case CASES[] = {
    {"integer", "42", 42, 42},
    {"signed_fraction", "-1.5", -1.5, -1.5},
    {"plus_sign", "+2", 2, 2},
    {"point_at_end", "1.", 1, 1},
    {"point_at_start", ".5", 0.5, 0.5},
    {"exponent", "2.5E-3", 0.0025, 0.0025},
    {"negative_zero", "-0", -0.0, -0.0},
    {"xsd_infinity", "INF", INF, INF},
    {"xsd_signed_infinity", "-INF", -INF, -INF},
    {"xsd_nan", "NaN", NAN_, NAN_},
    {"lower_case_inf", "inf", NONE, INF},
    {"any_case_infinity", "-InFiNiTy", NONE, -INF},
    {"signed_nan", "+nan", NONE, NAN_},
    {"beyond_the_range", "1e400", INF, INF},
    {"below_the_range", "-1e-400", -0.0, -0.0},
    // The first significant digit decides, not the exponent's sign.
    {"long_digits_negative_exponent", "1" + std::string(400, '0') + "e-10", INF, INF},
    {"long_zeros_positive_exponent", "0." + std::string(400, '0') + "1e10", 0, 0},
    {"lone_point", ".", NONE, NONE},
    {"exponent_without_digits", "1e", NONE, NONE},
    {"two_signs", "+-1", NONE, NONE},
    {"leading_blank", " 1", NONE, NONE},
    {"hexadecimal", "0x10", NONE, NONE},
    {"word_with_tail", "infinity2", NONE, NONE},
    {"empty", "", NONE, NONE},
};

class NumberText : public testing::TestWithParam<Case> {};

TEST_P(NumberText, ReadsByTheCallersLeniency) {
  const Case& c = GetParam();
  EXPECT_TRUE(same(read_double(c.text, FloatWords::Xsd), c.xsd)) << "Xsd";
  EXPECT_TRUE(same(read_double(c.text, FloatWords::AnyCase), c.any_case)) << "AnyCase";
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberText, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Each caller's integer reading: the signs it takes and the type that bounds the value.
TEST(NumberText, ReadsIntegersWithinTheCallersType) {
  using S = IntegerSigns;
  EXPECT_EQ(read_integer<std::int64_t>("-9223372036854775808", S::PlusOrMinus), INT64_MIN);
  EXPECT_EQ(read_integer<std::int64_t>("+9223372036854775807", S::PlusOrMinus), INT64_MAX);
  EXPECT_FALSE(read_integer<std::int64_t>("9223372036854775808", S::PlusOrMinus));
  EXPECT_FALSE(read_integer<std::int64_t>("-9223372036854775809", S::PlusOrMinus));
  EXPECT_EQ(read_integer<std::uint64_t>("18446744073709551615", S::PlusOnly), UINT64_MAX);
  EXPECT_FALSE(read_integer<std::uint64_t>("18446744073709551616", S::PlusOnly));
  EXPECT_EQ(read_integer<std::uint32_t>("+0004294967295", S::PlusOnly), UINT32_MAX);
  EXPECT_FALSE(read_integer<std::uint32_t>("4294967296", S::PlusOnly));
  // A count takes no minus sign, not even before zero.
  EXPECT_FALSE(read_integer<std::uint32_t>("-0", S::PlusOnly));
  EXPECT_FALSE(read_integer<std::uint64_t>("-1", S::PlusOrMinus));
  const __int128 min128 = -(static_cast<__int128>(1) << 126) * 2;
  EXPECT_TRUE(read_integer<__int128>("-170141183460469231731687303715884105728", S::PlusOrMinus) ==
              std::optional<__int128>(min128));
  EXPECT_FALSE(read_integer<__int128>("170141183460469231731687303715884105728", S::PlusOrMinus));
  for (const char* bad : {"", "+", "-", " 1", "1 ", "1.0", "1e3", "0x1", "++1"}) {
    EXPECT_FALSE(read_integer<std::int64_t>(bad, S::PlusOrMinus)) << bad;
  }
}

}  // namespace
}  // namespace quarn::xsd
