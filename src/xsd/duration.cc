/*
 * Turns duration text into a pair of numbers, months and seconds, and back, and orders and
 * calculates with such pairs. Parsing splits the text into six parts, folds them into the pair and
 * hands it to make, where the arithmetic also ends, so a pair that breaks the sign rule or does
 * not suit its datatype comes back as an error. Canonical text is rebuilt from the pair alone, so
 * PT60S is written PT1M. Sums, ratios and scaling refuse plain xsd:duration, which can hold both
 * numbers at once.
 */
#include "xsd/duration.h"

#include <array>
#include <cmath>

#include "xsd/datetime.h"

namespace quarn::xsd {

namespace {

// A day counts as 86400 seconds, so days fold into seconds when parsed and come out again in
// canonical; months have no fixed length and stay apart.
const Decimal SECONDS_PER_DAY = Decimal::from_int64(86400);
const Decimal SECONDS_PER_HOUR = Decimal::from_int64(3600);
const Decimal SECONDS_PER_MINUTE = Decimal::from_int64(60);

XsdError bad_lexical(std::string_view s, Datatype datatype) {
  return XsdError{"invalid " + std::string(datatype_iri(datatype)) + " lexical form: \"" +
                  std::string(s) + "\""};
}

// The true sets unsupported: the text may be valid, but its value does not fit.
XsdError out_of_range() { return XsdError{"duration out of the supported range", true}; }

// Reads an unsigned number (digits, with a fraction only where allowed) that ends at the
// next designator letter; nothing when the text there is not one.
std::size_t number_end(std::string_view s, std::size_t i, bool allow_fraction) {
  // Returning i itself means that no number was found, which the callers test as end == i.
  std::size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  if (allow_fraction && j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == i + 1) return i;  // a lone '.'
  }
  return j;
}

}  // namespace

std::expected<Duration, XsdError> Duration::make(Datatype datatype, std::int64_t months,
                                                 const Decimal& seconds) {
  if ((months < 0 && seconds.sign() > 0) || (months > 0 && seconds.sign() < 0))
    return std::unexpected(XsdError{"duration with months and seconds of opposite signs"});
  if ((datatype == Datatype::YearMonthDuration && seconds.sign() != 0) ||
      (datatype == Datatype::DayTimeDuration && months != 0))
    return std::unexpected(XsdError{"duration parts that its datatype cannot hold"});
  Duration d;
  d.datatype_ = datatype;
  d.months_ = months;
  d.seconds_ = seconds;
  return d;
}

std::expected<Duration, XsdError> Duration::parse(std::string_view s, Datatype datatype) {
  auto bad = [&] { return std::unexpected(bad_lexical(s, datatype)); };
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= s.size() || s[i] != 'P') return bad();
  ++i;
  // Designators in the order they may appear; the time part starts at 'T'.
  constexpr std::array<char, 3> DATE_DESIGNATORS = {'Y', 'M', 'D'};
  constexpr std::array<char, 3> TIME_DESIGNATORS = {'H', 'M', 'S'};
  // Views into s; an empty one means that the designator was absent, as a part that was read holds
  // at least one character.
  std::array<std::string_view, 6> parts{};  // Y M D H M S
  bool any = false;
  std::size_t next = 0;
  while (i < s.size() && s[i] != 'T') {
    std::size_t end = number_end(s, i, false);
    if (end == i || end >= s.size()) return bad();
    while (next < 3 && DATE_DESIGNATORS[next] != s[end]) ++next;
    // next only moves forward, so a repeated or misplaced letter runs it to 3: in P1M1Y, M leaves
    // it at 2 and Y is then not found.
    if (next == 3) return bad();
    parts[next++] = s.substr(i, end - i);
    any = true;
    i = end + 1;
  }
  if (i < s.size()) {  // 'T'
    ++i;
    if (i == s.size()) return bad();
    next = 0;
    while (i < s.size()) {
      std::size_t end = number_end(s, i, true);
      if (end == i || end >= s.size()) return bad();
      while (next < 3 && TIME_DESIGNATORS[next] != s[end]) ++next;
      if (next == 3) return bad();
      // The letter is known only after the number is read, so fractions are let through first and
      // refused here for H and M: PT1.5S passes, PT1.5H does not.
      if (next != 2 && s.substr(i, end - i).find('.') != std::string_view::npos) return bad();
      parts[3 + next++] = s.substr(i, end - i);
      any = true;
      i = end + 1;
    }
  }
  if (!any) return bad();
  // Presence counts, not value: P0Y is refused as a dayTimeDuration although it amounts to zero.
  bool has_year_month = !parts[0].empty() || !parts[1].empty();
  bool has_day_time = !parts[2].empty() || !parts[3].empty() || !parts[4].empty() ||
                      !parts[5].empty();
  if ((datatype == Datatype::YearMonthDuration && has_day_time) ||
      (datatype == Datatype::DayTimeDuration && has_year_month))
    return bad();

  auto integer_part = [](std::string_view text) -> std::expected<Decimal, XsdError> {
    if (text.empty()) return Decimal();
    return Decimal::parse_integer(text);
  };
  std::int64_t months = 0;
  // Years weigh 12 and months 1, so P1Y2M gives 14. Product and sum are both checked for int64
  // overflow.
  for (int k = 0; k < 2; ++k) {
    auto value = integer_part(parts[k]);
    if (!value) return std::unexpected(value.error());
    auto n = value->to_int64();
    std::int64_t scaled;
    if (!n || __builtin_mul_overflow(*n, k == 0 ? 12 : 1, &scaled) ||
        __builtin_add_overflow(months, scaled, &months))
      return std::unexpected(out_of_range());
  }
  Decimal seconds;
  const std::array<const Decimal*, 3> factors = {&SECONDS_PER_DAY, &SECONDS_PER_HOUR,
                                                 &SECONDS_PER_MINUTE};
  // Days, hours and minutes are whole and scaled by the factor at k - 2; seconds, at k = 5, may
  // have a fraction and are added as they are. P1DT2H gives 86400 + 7200 = 93600.
  for (int k = 2; k < 6; ++k) {
    std::expected<Decimal, XsdError> value =
        k == 5 ? (parts[k].empty() ? Decimal() : Decimal::parse(parts[k])) : integer_part(parts[k]);
    if (!value) return std::unexpected(value.error());
    if (k < 5) value = value->multiply(*factors[std::size_t(k - 2)]);
    if (!value) return std::unexpected(value.error());
    auto sum = seconds.add(*value);
    if (!sum) return std::unexpected(sum.error());
    seconds = *sum;
  }
  // The sign goes on last: the parts are unsigned, so months is at least 0 here and its negation
  // cannot overflow.
  if (negative) {
    months = -months;
    seconds = seconds.negate();
  }
  return make(datatype, months, seconds);
}

std::string Duration::canonical() const {
  // Without this case a zero would come out as a bare P, since zero parts are left out below.
  if (months_ == 0 && seconds_.sign() == 0)
    return datatype_ == Datatype::YearMonthDuration ? "P0M" : "PT0S";
  std::string out;
  if (months_ < 0 || seconds_.sign() < 0) out.push_back('-');
  out.push_back('P');
  // Negating after the cast to unsigned also works for the lowest int64, whose magnitude has no
  // int64.
  std::uint64_t m = months_ < 0 ? 0 - std::uint64_t(months_) : std::uint64_t(months_);
  if (m / 12 != 0) out += std::to_string(m / 12) + "Y";
  if (m % 12 != 0) out += std::to_string(m % 12) + "M";
  Decimal s = seconds_.abs();
  if (s.sign() != 0) {
    // Exact: the quotients are integers and the remainders below their divisors.
    Decimal days = s.integer_divide(SECONDS_PER_DAY).value();
    // Each remainder feeds the next smaller unit: 5400 gives 0 days, 1 hour and 30 minutes,
    // written PT1H30M.
    s = s.modulo(SECONDS_PER_DAY).value();
    Decimal hours = s.integer_divide(SECONDS_PER_HOUR).value();
    s = s.modulo(SECONDS_PER_HOUR).value();
    Decimal minutes = s.integer_divide(SECONDS_PER_MINUTE).value();
    s = s.modulo(SECONDS_PER_MINUTE).value();
    if (days.sign() != 0) out += days.to_string() + "D";
    // T is written only when a time part follows it, as parse refuses one at the end.
    if (hours.sign() != 0 || minutes.sign() != 0 || s.sign() != 0) {
      out.push_back('T');
      if (hours.sign() != 0) out += hours.to_string() + "H";
      if (minutes.sign() != 0) out += minutes.to_string() + "M";
      if (s.sign() != 0) out += s.to_string() + "S";
    }
  }
  return out;
}

Duration Duration::with_datatype(Datatype datatype) const {
  // Clearing a part cannot create opposite signs, so make is not needed; xsd:duration keeps both
  // parts.
  Duration d = *this;
  d.datatype_ = datatype;
  if (datatype == Datatype::YearMonthDuration) d.seconds_ = Decimal();
  if (datatype == Datatype::DayTimeDuration) d.months_ = 0;
  return d;
}

Duration Duration::negate() const {
  Duration d = *this;
  d.months_ = -months_;
  d.seconds_ = seconds_.negate();
  return d;
}

std::partial_ordering compare(const Duration& a, const Duration& b) {
  if (a.months() == b.months()) return a.seconds() <=> b.seconds();
  if (a.seconds() == b.seconds()) return a.months() <=> b.months();
  // Mixed months and seconds: the order must hold from each reference dateTime.
  static const std::array<DateTime, 4> references = [] {
    auto at = [](std::int64_t y, int m) { return DateTime::make(y, m, 1, 0, 0, Decimal(), 0).value(); };
    return std::array<DateTime, 4>{at(1696, 9), at(1697, 2), at(1903, 3), at(1903, 7)};
  }();
  std::partial_ordering result = std::partial_ordering::unordered;
  // The first reference sets the order and the others must repeat it. P1M against P30D is equal
  // from 1696-09-01, as September has 30 days, but less from 1697-02-01, so the result is
  // unordered. A sum that fails gives the same.
  for (std::size_t k = 0; k < references.size(); ++k) {
    auto x = add(references[k], a), y = add(references[k], b);
    if (!x || !y) return std::partial_ordering::unordered;
    std::partial_ordering order = compare(*x, *y);
    if (k == 0) result = order;
    else if (order != result) return std::partial_ordering::unordered;
  }
  return result;
}

namespace {

bool same_subtype(const Duration& a, const Duration& b) {
  return a.datatype() == b.datatype() && a.datatype() != Datatype::Duration;
}

XsdError needs_subtype() {
  return XsdError{"the operation needs two yearMonthDurations or two dayTimeDurations"};
}

}  // namespace

std::expected<Duration, XsdError> add(const Duration& a, const Duration& b) {
  if (!same_subtype(a, b)) return std::unexpected(needs_subtype());
  std::int64_t months;
  if (__builtin_add_overflow(a.months(), b.months(), &months)) return std::unexpected(out_of_range());
  auto seconds = a.seconds().add(b.seconds());
  if (!seconds) return std::unexpected(seconds.error());
  // In a subtype one of the two parts is zero, so adding a positive and a negative duration still
  // passes make's sign check.
  return Duration::make(a.datatype(), months, *seconds);
}

std::expected<Duration, XsdError> subtract(const Duration& a, const Duration& b) {
  return add(a, b.negate());
}

namespace {

// months × factor rounded half up to whole months.
std::expected<std::int64_t, XsdError> scaled_months(std::int64_t months, double factor) {
  // Adding 0.5 and taking the floor sends ties upward, for negatives too: 2.5 becomes 3 and -2.5
  // becomes -2.
  double value = std::floor(double(months) * factor + 0.5);
  // The limit lies just under 2^63, about 9.22e18, so the cast below stays in int64's range.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::unexpected(out_of_range());
  return static_cast<std::int64_t>(value);
}

std::expected<Duration, XsdError> scale(const Duration& a, double factor, bool divide) {
  if (a.datatype() == Datatype::Duration) return std::unexpected(needs_subtype());
  if (std::isnan(factor)) return std::unexpected(XsdError{"duration scaled by NaN"});
  if (divide && factor == 0) return std::unexpected(XsdError{"division of a duration by zero"});
  // Multiplying by an infinity is an error even for a zero duration, while dividing by one gives
  // zero.
  if (!divide && std::isinf(factor)) return std::unexpected(out_of_range());
  if (divide && std::isinf(factor)) return Duration::make(a.datatype(), 0, Decimal());
  if (a.datatype() == Datatype::YearMonthDuration) {
    // P5M divided by 2 is 5 × 0.5 = 2.5, rounded to P3M.
    auto months = scaled_months(a.months(), divide ? 1.0 / factor : factor);
    if (!months) return std::unexpected(months.error());
    return Duration::make(a.datatype(), *months, Decimal());
  }
  auto f = Decimal::from_double(factor);
  if (!f) return std::unexpected(f.error());
  auto seconds = divide ? a.seconds().divide(*f) : a.seconds().multiply(*f);
  if (!seconds) return std::unexpected(seconds.error());
  return Duration::make(a.datatype(), 0, *seconds);
}

}  // namespace

std::expected<Duration, XsdError> multiply(const Duration& a, double factor) {
  return scale(a, factor, false);
}

std::expected<Duration, XsdError> divide(const Duration& a, double divisor) {
  return scale(a, divisor, true);
}

std::expected<Decimal, XsdError> divide(const Duration& a, const Duration& b) {
  if (!same_subtype(a, b)) return std::unexpected(needs_subtype());
  // P1Y by P5M is 12 / 5 = 2.4. A zero b is not tested here but left to Decimal's divide.
  if (a.datatype() == Datatype::YearMonthDuration)
    return Decimal::from_int64(a.months()).divide(Decimal::from_int64(b.months()));
  return a.seconds().divide(b.seconds());
}

}  // namespace quarn::xsd
