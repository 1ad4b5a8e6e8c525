#pragma once
// The XSD date and time types as one value with the XML Schema seven properties (year,
// month, day, hour, minute, second, time zone offset), each present or absent as the
// datatype says: xsd:dateTime, dateTimeStamp, date, time, gYear, gYearMonth, gMonth,
// gMonthDay and gDay.
//
// The properties keep the local values as written, with the offset beside them, so the
// canonical text keeps the offset ("+01:00"; a zero offset is written "Z"); 24:00:00 is
// read as 00:00:00 of the next day. Years may be 0 and negative (year 0 is 1 BCE); their
// magnitude is limited to 12 digits.
//
// Order is partial: values of the same datatype compare on the time line, missing date
// parts taken from 1972-12-31; when exactly one of the two has a time zone they are
// unordered unless they are more than 14 hours apart. Values of different datatypes are
// unordered.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "xsd/datatype.h"
#include "xsd/decimal.h"
#include "xsd/duration.h"
#include "xsd/error.h"

namespace quarn::xsd {

class DateTime {
 public:
  static constexpr int MAX_TIMEZONE_MINUTES = 14 * 60;

  // Datatype must be one of the nine date and time types.
  static std::expected<DateTime, XsdError> parse(std::string_view lexical, Datatype datatype);
  // An xsd:dateTime from its properties (validated: month 1-12, an existing day, hour 0-23,
  // minute 0-59, second in [0, 60), offset within ±14:00).
  static std::expected<DateTime, XsdError> make(std::int64_t year, int month, int day, int hour,
                                                 int minute, const Decimal& second,
                                                 std::optional<int> timezone_minutes);

  Datatype datatype() const { return datatype_; }
  // Absent properties read as nothing.
  std::optional<std::int64_t> year() const;
  std::optional<int> month() const;
  std::optional<int> day() const;
  std::optional<int> hour() const;
  std::optional<int> minute() const;
  std::optional<Decimal> second() const;
  std::optional<int> timezone_minutes() const { return timezone_; }

  // Canonical text in this value's datatype.
  std::string canonical() const;
  // SPARQL TIMEZONE: the offset as a dayTimeDuration (error when there is none).
  std::expected<Duration, XsdError> timezone_duration() const;
  // SPARQL TZ: "Z", "-08:00", or "" without a time zone.
  std::string tz_text() const;

  // Seconds since 1970-01-01T00:00:00Z on the time line (an absent offset counts as Z;
  // missing date parts come from 1972-12-31).
  std::expected<Decimal, XsdError> timeline_seconds() const;

  // XPath casts between date and time types: dateTime to date, time, and the g-types;
  // date to dateTime (00:00:00) and the g-types. Other pairs are errors.
  std::expected<DateTime, XsdError> with_datatype(Datatype datatype) const;

  friend bool operator==(const DateTime&, const DateTime&) = default;

 private:
  friend std::expected<DateTime, XsdError> add(const DateTime&, const Duration&);
  friend std::expected<DateTime, XsdError> from_timeline(Datatype, const Decimal&, std::optional<int>);

  Datatype datatype_ = Datatype::DateTime;
  std::int64_t year_ = 1972;
  int month_ = 12;
  int day_ = 31;
  int hour_ = 0;
  int minute_ = 0;
  Decimal second_;
  std::optional<int> timezone_;
};

std::partial_ordering compare(const DateTime& a, const DateTime& b);

// dateTime, date or time plus a duration (time takes only the seconds and wraps at
// midnight); months are added first with the day clamped to the month's length, then the
// seconds. Subtraction adds the negated duration.
std::expected<DateTime, XsdError> add(const DateTime& a, const Duration& d);
std::expected<DateTime, XsdError> subtract(const DateTime& a, const Duration& d);
// The dayTimeDuration between two values of the same type among dateTime, date and time
// (an absent offset counts as Z).
std::expected<Duration, XsdError> subtract(const DateTime& a, const DateTime& b);

// The properties of the value at the given seconds on the time line, written in the given
// offset, as a value of the given datatype.
std::expected<DateTime, XsdError> from_timeline(Datatype datatype, const Decimal& seconds,
                                                std::optional<int> timezone_minutes);

// Days from 1970-01-01 to the proleptic Gregorian date (year 0 is 1 BCE).
std::int64_t days_from_civil(std::int64_t year, int month, int day);
struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};
CivilDate civil_from_days(std::int64_t days);
int days_in_month(std::int64_t year, int month);

}  // namespace quarn::xsd
