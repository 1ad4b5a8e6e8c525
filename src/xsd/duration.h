#pragma once
// xsd:duration, xsd:yearMonthDuration and xsd:dayTimeDuration: a number of months and a
// number of seconds (exact, with fractional digits), both of the same sign.
//
// Order is partial: a duration with months and one with seconds are compared through the
// four reference dateTimes of XML Schema (1696-09-01, 1697-02-01, 1903-03-01, 1903-07-01,
// all T00:00:00Z); when the four disagree (P1M against P30D) they are unordered.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "xsd/datatype.h"
#include "xsd/decimal.h"
#include "xsd/error.h"

namespace quarn::xsd {

class Duration {
 public:
  Duration() = default;  // PT0S as an xsd:duration
  // Months and seconds must not have opposite signs (a broken invariant otherwise).
  static std::expected<Duration, XsdError> make(Datatype datatype, std::int64_t months,
                                                 const Decimal& seconds);
  // Datatype must be Duration, YearMonthDuration or DayTimeDuration.
  static std::expected<Duration, XsdError> parse(std::string_view lexical, Datatype datatype);

  Datatype datatype() const { return datatype_; }
  std::int64_t months() const { return months_; }
  const Decimal& seconds() const { return seconds_; }

  // Canonical text: "P1Y2M", "-PT1H30M", "P1DT0.5S"; a zero duration is "PT0S", and "P0M"
  // as an xsd:yearMonthDuration.
  std::string canonical() const;

  // The same value under another of the three duration types: the parts that type cannot
  // hold are dropped (XPath casts between duration types).
  Duration with_datatype(Datatype datatype) const;
  Duration negate() const;

  friend bool operator==(const Duration& a, const Duration& b) {
    return a.months_ == b.months_ && a.seconds_ == b.seconds_;
  }

 private:
  Datatype datatype_ = Datatype::Duration;
  std::int64_t months_ = 0;
  Decimal seconds_;
};

std::partial_ordering compare(const Duration& a, const Duration& b);

// Sums and differences of two yearMonthDurations or two dayTimeDurations (the result has
// their type); other pairs are errors.
std::expected<Duration, XsdError> add(const Duration& a, const Duration& b);
std::expected<Duration, XsdError> subtract(const Duration& a, const Duration& b);
// A yearMonthDuration or dayTimeDuration scaled by a finite number (months round half
// up to whole months); infinite or NaN factors and division by zero are errors.
std::expected<Duration, XsdError> multiply(const Duration& a, double factor);
std::expected<Duration, XsdError> divide(const Duration& a, double divisor);
// The ratio of two yearMonthDurations or two dayTimeDurations.
std::expected<Decimal, XsdError> divide(const Duration& a, const Duration& b);

}  // namespace quarn::xsd
