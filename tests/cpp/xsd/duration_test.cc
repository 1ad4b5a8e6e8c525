/*
 * Checks durations from text to text: parsing, canonical form, ordering, arithmetic and casts. The
 * datatype given to parse decides which fields are allowed and how zero is written, so most tables
 * carry it beside the text. dur builds the operands for comparison, arithmetic and casts, while
 * the parsing tests call parse themselves to look at the error. Months and seconds are separate
 * amounts throughout, which is why the order is partial and why mixed sums fail.
 */
#include "xsd/duration.h"

#include <gtest/gtest.h>

namespace quarn::xsd {
namespace {

using D = Datatype;

// ASSERT_TRUE cannot be used in a function that returns a value, so a bad literal is recorded as a
// failure and the test goes on with a default duration. A mismatch reported right after that may
// be only its consequence.
Duration dur(std::string_view lexical, Datatype type = D::Duration) {
  auto v = Duration::parse(lexical, type);
  EXPECT_TRUE(v) << lexical;
  return v.value_or(Duration());
}

TEST(Duration, ParsesAndWritesCanonicalText) {
  struct Case {
    std::string_view lexical;
    Datatype type;
    std::string_view canonical;
  };
  // Months carry into years and seconds into minutes, hours and days, but days never carry into
  // months. For example 90061.5 seconds is 86400 + 3600 + 60 + 1.5, written 1DT1H1M1.5S. Zero
  // loses its sign and is written P0M for year-month durations and PT0S for the others.
  const Case cases[] = {
      {"P1Y2M3DT10H30M", D::Duration, "P1Y2M3DT10H30M"},
      {"P14M", D::Duration, "P1Y2M"},
      {"PT36H", D::Duration, "P1DT12H"},
      {"PT0.5S", D::Duration, "PT0.5S"},
      {"PT1.S", D::Duration, "PT1S"},
      {"PT.25S", D::Duration, "PT0.25S"},
      {"-P0D", D::Duration, "PT0S"},
      {"P0Y", D::YearMonthDuration, "P0M"},
      {"-P1Y", D::YearMonthDuration, "-P1Y"},
      {"P12M", D::YearMonthDuration, "P1Y"},
      {"PT3600S", D::DayTimeDuration, "PT1H"},
      {"-PT90061.5S", D::DayTimeDuration, "-P1DT1H1M1.5S"},
      {"P0000010D", D::DayTimeDuration, "P10D"},
  };
  for (const auto& c : cases) {
    auto v = Duration::parse(c.lexical, c.type);
    // The message is built only when the check fails, so error() is not called on a successful
    // parse.
    ASSERT_TRUE(v) << c.lexical << ": " << v.error().message;
    EXPECT_EQ(v->canonical(), c.canonical) << c.lexical;
  }
}

TEST(Duration, RejectsInvalidForms) {
  struct Case {
    std::string_view lexical;
    Datatype type;
  };
  // Fields come in a fixed order and at most once, T needs a time field after it, and only seconds
  // take a fraction, with at least one digit. The last four rows are valid durations that hold a
  // field their datatype excludes.
  const Case cases[] = {
      {"P", D::Duration},        {"PT", D::Duration},        {"P1YT", D::Duration},
      {"1Y", D::Duration},       {"+P1Y", D::Duration},      {"P-1Y", D::Duration},
      {"P1M1Y", D::Duration},    {"P1.5Y", D::Duration},     {"PT1.5M", D::Duration},
      {"P1S", D::Duration},      {"PT1D", D::Duration},      {"P1D1D", D::Duration},
      {"P 1Y", D::Duration},     {"PT.S", D::Duration},      {"P1DT", D::Duration},
      {"P1D", D::YearMonthDuration},   {"P1YT1H", D::YearMonthDuration},
      {"P1M", D::DayTimeDuration},     {"P1Y", D::DayTimeDuration},
  };
  for (const auto& c : cases) EXPECT_FALSE(Duration::parse(c.lexical, c.type)) << c.lexical;
  // More months than a 64-bit count holds: valid text, beyond the supported range.
  auto huge = Duration::parse("P99999999999999999999Y", D::Duration);
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().unsupported);
}

TEST(Duration, OrderIsPartial) {
  using O = std::partial_ordering;
  struct Case {
    std::string_view a, b;
    O order;
  };
  // A month lasts 28 to 31 days, so P1M is above 27 days, below 32 and unordered in between. In
  // the same way five months in a row span 150 to 153 days, and a year 365 or 366.
  const Case cases[] = {
      {"P1Y", "P12M", O::equivalent},
      {"PT24H", "P1D", O::equivalent},
      {"P1M", "P30D", O::unordered},
      {"P1M", "P27D", O::greater},
      {"P1M", "P32D", O::less},
      {"P1Y", "P365D", O::unordered},
      {"P1Y", "P364D", O::greater},
      {"P1Y", "P367D", O::less},
      {"P5M", "P149D", O::greater},
      {"P5M", "P150D", O::unordered},
      {"P5M", "P153D", O::unordered},
      {"P5M", "P154D", O::less},
      {"P1M", "P28D", O::unordered},
      {"P1M", "P31D", O::unordered},
      {"P1Y", "P366D", O::unordered},
      {"-P1D", "PT0S", O::less},
      {"PT1.5S", "PT1.25S", O::greater},
  };
  // Two unordered results compare equal as values of the ordering type, so EXPECT_EQ works for
  // those rows too.
  for (const auto& c : cases) EXPECT_EQ(compare(dur(c.a), dur(c.b)), c.order) << c.a << " vs " << c.b;
}

TEST(Duration, Arithmetic) {
  EXPECT_EQ(add(dur("P1Y", D::YearMonthDuration), dur("P13M", D::YearMonthDuration))->canonical(),
            "P2Y1M");
  EXPECT_EQ(subtract(dur("PT1H", D::DayTimeDuration), dur("PT90M", D::DayTimeDuration))->canonical(),
            "-PT30M");
  EXPECT_FALSE(add(dur("P1Y", D::YearMonthDuration), dur("PT1H", D::DayTimeDuration)));
  // Two plain durations do not add, even with equal fields: both operands have to be of the same
  // one of the two narrower datatypes.
  EXPECT_FALSE(add(dur("P1Y"), dur("P1Y")));
  // Month results are rounded to whole months: 35 * 2.3 is 80.5, which becomes 81 or 6Y9M, and 35
  // / 1.5 is 23.33, which becomes 23 or 1Y11M.
  EXPECT_EQ(multiply(dur("P2Y11M", D::YearMonthDuration), 2.3)->canonical(), "P6Y9M");
  EXPECT_EQ(multiply(dur("PT1H", D::DayTimeDuration), 0.5)->canonical(), "PT30M");
  EXPECT_EQ(divide(dur("P2Y11M", D::YearMonthDuration), 1.5)->canonical(), "P1Y11M");
  // 95410.5 seconds over 1.5 is 63607, which is 17 hours, 40 minutes and 7 seconds.
  EXPECT_EQ(divide(dur("P1DT2H30M10.5S", D::DayTimeDuration), 1.5)->canonical(), "PT17H40M7S");
  EXPECT_FALSE(divide(dur("PT1H", D::DayTimeDuration), 0.0));
  EXPECT_FALSE(multiply(dur("PT1H", D::DayTimeDuration), std::numeric_limits<double>::quiet_NaN()));
  // Dividing one duration by another gives a plain decimal: 40 months over -16 months.
  EXPECT_EQ(divide(dur("P3Y4M", D::YearMonthDuration), dur("-P1Y4M", D::YearMonthDuration))
                ->to_string(),
            "-2.5");
  EXPECT_FALSE(divide(dur("PT1H", D::DayTimeDuration), dur("PT0S", D::DayTimeDuration)));
}

TEST(Duration, CastsDropWhatTheTargetCannotHold) {
  EXPECT_EQ(dur("P1Y2M3DT4H").with_datatype(D::YearMonthDuration).canonical(), "P1Y2M");
  EXPECT_EQ(dur("P1Y2M3DT4H").with_datatype(D::DayTimeDuration).canonical(), "P3DT4H");
  // Nothing is left once the months are dropped, so the result is zero in the form of the target
  // datatype; losing a part is not an error.
  EXPECT_EQ(dur("P1Y2M").with_datatype(D::DayTimeDuration).canonical(), "PT0S");
}

}  // namespace
}  // namespace quarn::xsd
