/*
 * Checks DateTime, one value type for the XSD date and time datatypes: text is parsed under a
 * Datatype, and the value is then written out, compared, shifted by a Duration, subtracted, read
 * field by field or turned into another datatype. Tables of cases drive these steps, with
 * canonical text as the usual way to look at a result. Operations that can fail return a result
 * that is tested before its value is read. A value may carry a time zone or none, and this affects
 * its text, its order and the casts it allows.
 */
#include "xsd/datetime.h"

#include <gtest/gtest.h>

#include <random>

namespace quarn::xsd {
namespace {

using D = Datatype;

// Parses a value that the test takes to be valid. A failed parse is recorded without stopping the
// test, since a gtest ASSERT cannot be used in a function that returns a value; the caller then
// goes on with a default DateTime, so later mismatches may only follow from this one.
DateTime dt(std::string_view lexical, Datatype type = D::DateTime) {
  auto v = DateTime::parse(lexical, type);
  EXPECT_TRUE(v) << lexical;
  return v.value_or(DateTime());
}

TEST(DateTime, ParsesAndWritesCanonicalText) {
  struct Case {
    std::string_view lexical;
    Datatype type;
    std::string_view canonical;
  };
  // Canonical text drops trailing zeros of the fraction (.500 becomes .5, .000 disappears) and
  // writes a zero offset of either sign as Z, but keeps other offsets as given instead of moving
  // the value to UTC. A Time has no date to carry into, so 24:00:00 simply becomes 00:00:00.
  const Case cases[] = {
      {"2002-10-10T17:00:00Z", D::DateTime, "2002-10-10T17:00:00Z"},
      {"2002-10-10T17:00:00+00:00", D::DateTime, "2002-10-10T17:00:00Z"},
      {"2002-10-10T17:00:00-00:00", D::DateTime, "2002-10-10T17:00:00Z"},
      {"2010-12-21T15:38:02-08:00", D::DateTime, "2010-12-21T15:38:02-08:00"},
      {"2011-02-01T01:02:03", D::DateTime, "2011-02-01T01:02:03"},
      {"2000-01-01T00:00:00.500Z", D::DateTime, "2000-01-01T00:00:00.5Z"},
      {"2000-01-01T00:00:09.000", D::DateTime, "2000-01-01T00:00:09"},
      {"2000-01-01T00:00:01.000000000000000000000000000001Z", D::DateTime,
       "2000-01-01T00:00:01.000000000000000000000000000001Z"},
      // 24:00:00 is the first instant of the next day.
      {"1999-12-31T24:00:00Z", D::DateTime, "2000-01-01T00:00:00Z"},
      {"2000-02-28T24:00:00.0", D::DateTime, "2000-02-29T00:00:00"},
      {"0000-01-01T00:00:00Z", D::DateTime, "0000-01-01T00:00:00Z"},
      {"-0001-03-01T00:00:00Z", D::DateTime, "-0001-03-01T00:00:00Z"},
      {"12345-01-01T00:00:00Z", D::DateTime, "12345-01-01T00:00:00Z"},
      {"2000-01-01T00:00:00+14:00", D::DateTimeStamp, "2000-01-01T00:00:00+14:00"},
      {"2004-02-29", D::Date, "2004-02-29"},
      {"2004-02-29-05:30", D::Date, "2004-02-29-05:30"},
      {"24:00:00", D::Time, "00:00:00"},
      {"13:20:00.25+01:00", D::Time, "13:20:00.25+01:00"},
      {"-0044", D::GYear, "-0044"},
      {"2001Z", D::GYear, "2001Z"},
      {"2001-09", D::GYearMonth, "2001-09"},
      {"--02-29", D::GMonthDay, "--02-29"},
      {"--12", D::GMonth, "--12"},
      {"---31Z", D::GDay, "---31Z"},
  };
  for (const auto& c : cases) {
    auto v = DateTime::parse(c.lexical, c.type);
    ASSERT_TRUE(v) << c.lexical << ": " << v.error().message;
    EXPECT_EQ(v->canonical(), c.canonical) << c.lexical;
    EXPECT_EQ(v->datatype(), c.type);
  }
}

TEST(DateTime, RejectsInvalidForms) {
  struct Case {
    std::string_view lexical;
    Datatype type;
  };
  // Offsets end at 14:00 exactly, so +14:01 fails while +14:00 is accepted in the table above. The
  // parser does not trim: a single trailing space is enough to fail.
  const Case cases[] = {
      {"2000-01-01T24:00:01Z", D::DateTime},   // only 24:00:00 itself
      {"2000-01-01T24:30:00Z", D::DateTime},
      {"2000-01-01T23:59:60Z", D::DateTime},   // no leap seconds
      {"2000-01-01T00:00:00+14:01", D::DateTime},
      {"2000-01-01T00:00:00-15:00", D::DateTime},
      {"2000-01-01T00:00:00+01:60", D::DateTime},
      {"2000-01-01T00:00:00+0100", D::DateTime},
      {"2001-02-29T00:00:00Z", D::DateTime},   // not a leap year
      {"1900-02-29", D::Date},
      {"2000-04-31", D::Date},
      {"2000-13-01", D::Date},
      {"2000-00-01", D::Date},
      {"200-01-01", D::Date},                   // three-digit year
      {"02000-01-01", D::Date},                 // leading zero beyond four digits
      {"2000-01-01T00:00:00.Z", D::DateTime},
      {"2000-01-01T00:00Z", D::DateTime},
      {"2000-01-01 00:00:00Z", D::DateTime},
      {"2000-01-01T00:00:00", D::DateTimeStamp},  // needs a time zone
      {"2000-01-01T00:00:00Z ", D::DateTime},
      {"2000-1-01", D::Date},
      {"--02-30", D::GMonthDay},
      {"---32", D::GDay},
      {"--13", D::GMonth},
      {"2000-01-01", D::DateTime},
      {"25:00:00", D::Time},
      {"", D::GYear},
  };
  for (const auto& c : cases) EXPECT_FALSE(DateTime::parse(c.lexical, c.type)) << c.lexical;
}

TEST(DateTime, HugeYearsAreUnsupportedNotWrapped) {
  auto v = DateTime::parse("1234567890123-01-01T00:00:00Z", D::DateTime);
  ASSERT_FALSE(v);
  // The flag tells a well-formed year that is too large to hold, here 13 digits, from malformed
  // text.
  EXPECT_TRUE(v.error().unsupported);
  // The largest supported year still does arithmetic on the time line.
  DateTime far = dt("999999999999-12-31T23:59:59Z");
  EXPECT_TRUE(far.timeline_seconds());
  // One more second would carry into year 1000000000000, past the supported range, so the addition
  // must give an error.
  EXPECT_FALSE(add(far, Duration::parse("PT1S", D::DayTimeDuration).value()));
}

TEST(DateTime, OrderIsPartialAcrossTimeZones) {
  using O = std::partial_ordering;
  struct Case {
    std::string_view a, b;
    O order;
  };
  // A value without a zone could lie at any offset from +14:00 to -14:00. Local
  // 2000-01-01T12:00:00 thus spans 1999-12-31T22:00:00Z to 2000-01-02T02:00:00Z; 23:00:00Z on 31
  // December falls inside, so the pair is unordered. Local 2000-01-02T02:00:01 is at the earliest
  // 2000-01-01T12:00:01Z, still after 12:00:00Z, so that pair has an order.
  const Case cases[] = {
      {"2002-04-02T12:00:00-01:00", "2002-04-02T17:00:00+04:00", O::equivalent},
      {"2002-04-02T12:00:00Z", "2002-04-02T12:00:01Z", O::less},
      {"2002-04-02T12:00:00", "2002-04-02T23:00:00", O::less},
      {"2000-01-01T12:00:00", "1999-12-31T23:00:00", O::greater},
      {"2000-01-15T00:00:00", "2000-02-15T00:00:00", O::less},
      // One local value: within 14 hours of the other it is indeterminate.
      {"2000-01-01T12:00:00", "1999-12-31T23:00:00Z", O::unordered},
      {"2000-01-01T12:00:00Z", "2000-01-02T02:00:01", O::less},
      {"2000-01-01T12:00:00Z", "2000-01-01T00:00:00", O::unordered},
      {"2000-01-16T12:00:00", "2000-01-16T12:00:00Z", O::unordered},
      {"2000-01-16T00:00:00", "2000-01-16T12:00:00Z", O::unordered},
      {"2000-01-01T12:00:00Z", "1999-12-31T21:59:59", O::greater},
      {"2000-01-01T00:00:00.000001Z", "2000-01-01T00:00:00Z", O::greater},
      {"1999-12-31T24:00:00Z", "2000-01-01T00:00:00Z", O::equivalent},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare(dt(c.a), dt(c.b)), c.order) << c.a << " vs " << c.b;
    // The order read backwards.
    O back = c.order == O::less ? O::greater : c.order == O::greater ? O::less : c.order;
    EXPECT_EQ(compare(dt(c.b), dt(c.a)), back) << c.b << " vs " << c.a;
  }
  // A Date and a DateTime do not compare even at the same midnight, whereas a DateTimeStamp
  // compares as the DateTime it is.
  EXPECT_EQ(compare(dt("2000-01-01", D::Date), dt("2000-01-01T00:00:00")), O::unordered);
  EXPECT_EQ(compare(dt("2000-01-01T00:00:00Z", D::DateTimeStamp), dt("2000-01-01T00:00:00Z")),
            O::equivalent);
  EXPECT_EQ(compare(dt("--02-29", D::GMonthDay), dt("--03-01", D::GMonthDay)), O::less);
  EXPECT_EQ(compare(dt("12:00:00", D::Time), dt("11:59:59.9", D::Time)), O::greater);
}

TEST(DateTime, CivilConversionsRoundTrip) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // Thirty years of 365 days plus 7 leap days make 10957, and January and February 2000 add 31 +
  // 29, giving 11017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1, 1, 1), -719162);
  // Year 0 exists, so its last day is directly before 0001-01-01.
  EXPECT_EQ(days_from_civil(0, 12, 31), -719163);
  // The seed differs from run to run, so a failure may not come back on the next one.
  std::mt19937_64 rng(std::random_device{}());
  // About 1.1 million years on each side of 1970.
  std::uniform_int_distribution<std::int64_t> days(-400'000'000, 400'000'000);
  for (int i = 0; i < 10000; ++i) {
    std::int64_t d = days(rng);
    CivilDate c = civil_from_days(d);
    // The round trip alone could accept a day outside its month that converts back to the same
    // number, so the day's range is checked first.
    ASSERT_GE(c.day, 1);
    ASSERT_LE(c.day, days_in_month(c.year, c.month));
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), d);
  }
}

TEST(DateTime, AddsDurations) {
  struct Case {
    std::string_view start;
    Datatype type;
    std::string_view duration;
    std::string_view result;
  };
  // Months are added first and the day is cut to the month's length: 31 January plus P1M is 29
  // February in 2000 and 28 in 2001. Days and seconds follow: P1Y2M3DT4H5M6.7S goes from
  // 2000-01-01 to 2001-03-01, then on by 3 days and 04:05:06.7. A Date counts from its midnight,
  // so -PT1H lands on the day before. A Time wraps around midnight.
  const Case cases[] = {
      {"2000-01-31T12:00:00Z", D::DateTime, "P1M", "2000-02-29T12:00:00Z"},
      {"2001-01-31T12:00:00Z", D::DateTime, "P1M", "2001-02-28T12:00:00Z"},
      {"2000-03-31T00:00:00", D::DateTime, "-P1M", "2000-02-29T00:00:00"},
      {"2000-12-31T23:59:59-05:00", D::DateTime, "PT1S", "2001-01-01T00:00:00-05:00"},
      {"2000-01-01T00:00:00Z", D::DateTime, "-PT0.5S", "1999-12-31T23:59:59.5Z"},
      {"2000-01-01T00:00:00Z", D::DateTime, "P1Y2M3DT4H5M6.7S", "2001-03-04T04:05:06.7Z"},
      {"0001-01-01T00:00:00Z", D::DateTime, "-P1D", "0000-12-31T00:00:00Z"},
      {"2000-02-29", D::Date, "P1Y", "2001-02-28"},
      {"2000-01-01", D::Date, "-PT1H", "1999-12-31"},
      {"23:00:00+01:00", D::Time, "PT2H", "01:00:00+01:00"},
      {"01:00:00", D::Time, "-PT2H30M", "22:30:00"},
  };
  for (const auto& c : cases) {
    auto duration = Duration::parse(c.duration, D::Duration).value();
    auto r = add(dt(c.start, c.type), duration);
    ASSERT_TRUE(r) << c.start << " + " << c.duration << ": " << r.error().message;
    EXPECT_EQ(r->canonical(), c.result) << c.start << " + " << c.duration;
  }
  // A Time has no calendar for months to act on, and a GYear takes no duration, not even whole
  // years.
  EXPECT_FALSE(add(dt("12:00:00", D::Time), Duration::parse("P1M", D::Duration).value()));
  EXPECT_FALSE(add(dt("2000", D::GYear), Duration::parse("P1Y", D::Duration).value()));
}

TEST(DateTime, DifferencesAreDayTimeDurations) {
  struct Case {
    std::string_view a, b;
    Datatype type;
    std::string_view result;
  };
  // Both sides are brought to one time line first: 01:30:00.5+01:00 is 00:30:00.5Z, which leaves
  // -PT30M0.5S from midnight UTC.
  const Case cases[] = {
      {"2000-01-02T00:00:00Z", "2000-01-01T00:00:00Z", D::DateTime, "P1D"},
      {"2000-01-01T00:00:00Z", "2000-01-01T01:30:00.5+01:00", D::DateTime, "-PT30M0.5S"},
      {"2000-03-01", "2000-02-01", D::Date, "P29D"},
      {"13:00:00", "11:29:30", D::Time, "PT1H30M30S"},
      {"2000-01-01T00:00:00Z", "2000-01-01T00:00:00Z", D::DateTime, "PT0S"},
  };
  for (const auto& c : cases) {
    auto r = subtract(dt(c.a, c.type), dt(c.b, c.type));
    ASSERT_TRUE(r) << c.a << " - " << c.b;
    EXPECT_EQ(r->canonical(), c.result) << c.a << " - " << c.b;
    EXPECT_EQ(r->datatype(), D::DayTimeDuration);
  }
  EXPECT_FALSE(subtract(dt("2000-01-01", D::Date), dt("2000-01-01T00:00:00")));
}

TEST(DateTime, Accessors) {
  // The fields are the local ones as written: the hour stays 15, although it is 23 in UTC.
  DateTime v = dt("2010-12-21T15:38:02.5-08:00");
  EXPECT_EQ(v.year(), 2010);
  EXPECT_EQ(v.month(), 12);
  EXPECT_EQ(v.day(), 21);
  EXPECT_EQ(v.hour(), 15);
  EXPECT_EQ(v.minute(), 38);
  EXPECT_EQ(v.second()->to_string(), "2.5");
  EXPECT_EQ(v.timezone_duration()->canonical(), "-PT8H");
  EXPECT_EQ(v.tz_text(), "-08:00");
  // Z and no zone at all must stay distinct: the first gives a zero duration, the second none.
  EXPECT_EQ(dt("2010-12-21T15:38:02Z").timezone_duration()->canonical(), "PT0S");
  EXPECT_EQ(dt("2010-12-21T15:38:02Z").tz_text(), "Z");
  EXPECT_FALSE(dt("2010-12-21T15:38:02").timezone_duration());
  EXPECT_EQ(dt("2010-12-21T15:38:02").tz_text(), "");
  DateTime g = dt("--05-07", D::GMonthDay);
  EXPECT_FALSE(g.year());
  EXPECT_EQ(g.month(), 5);
  EXPECT_FALSE(g.hour());
}

TEST(DateTime, CastsBetweenDateAndTimeTypes) {
  struct Case {
    std::string_view lexical;
    Datatype from, to;
    std::string_view result;  // empty: the cast is an error
  };
  // A cast may drop fields, and keeps the zone when it does. The only thing it adds is midnight,
  // from Date to DateTime; a missing date, time of day or required zone is an error.
  const Case cases[] = {
      {"2010-12-21T15:38:02-08:00", D::DateTime, D::Date, "2010-12-21-08:00"},
      {"2010-12-21T15:38:02-08:00", D::DateTime, D::Time, "15:38:02-08:00"},
      {"2010-12-21T15:38:02", D::DateTime, D::GYearMonth, "2010-12"},
      {"2010-12-21T15:38:02", D::DateTime, D::GDay, "---21"},
      {"2010-12-21T15:38:02", D::DateTime, D::DateTimeStamp, ""},
      {"2010-12-21Z", D::Date, D::DateTime, "2010-12-21T00:00:00Z"},
      {"2010-12-21Z", D::Date, D::GMonth, "--12Z"},
      {"2010-12-21", D::Date, D::Time, ""},
      {"12:00:00", D::Time, D::Date, ""},
      {"2010", D::GYear, D::DateTime, ""},
  };
  for (const auto& c : cases) {
    auto r = dt(c.lexical, c.from).with_datatype(c.to);
    if (c.result.empty()) {
      EXPECT_FALSE(r) << c.lexical;
    } else {
      ASSERT_TRUE(r) << c.lexical;
      EXPECT_EQ(r->canonical(), c.result) << c.lexical;
    }
  }
}

}  // namespace
}  // namespace quarn::xsd
