/*
 * Turns date and time text into fields, fields into canonical text, and both into exact seconds on
 * one time line for ordering and arithmetic. Parsing walks a Reader over the text, checks the
 * ranges, then gives the fields a type lacks fixed reference values, because timeline_seconds
 * reads all of them. compare and the arithmetic work on those seconds, and from_timeline leads
 * back to fields in a given time zone. A value without a zone is placed as if it were UTC, which
 * compare allows for when just one side has a zone.
 */
#include "xsd/datetime.h"

#include <algorithm>

namespace quarn::xsd {

namespace {

// Twelve digits, the same limit that Reader::year puts on the text; the two must change together.
constexpr std::int64_t MAX_YEAR_MAGNITUDE = 999'999'999'999;
const Decimal SECONDS_PER_DAY = Decimal::from_int64(86400);

// These four tests say which fields a datatype really has. The other fields still hold reference
// values, so code that shows or returns a field asks here first.
bool has_year(Datatype d) {
  return d == Datatype::DateTime || d == Datatype::DateTimeStamp || d == Datatype::Date ||
         d == Datatype::GYear || d == Datatype::GYearMonth;
}
bool has_month(Datatype d) {
  return d == Datatype::DateTime || d == Datatype::DateTimeStamp || d == Datatype::Date ||
         d == Datatype::GYearMonth || d == Datatype::GMonth || d == Datatype::GMonthDay;
}
bool has_day(Datatype d) {
  return d == Datatype::DateTime || d == Datatype::DateTimeStamp || d == Datatype::Date ||
         d == Datatype::GMonthDay || d == Datatype::GDay;
}
bool has_time(Datatype d) {
  return d == Datatype::DateTime || d == Datatype::DateTimeStamp || d == Datatype::Time;
}
// dateTime and dateTimeStamp share one value space.
Datatype family(Datatype d) { return d == Datatype::DateTimeStamp ? Datatype::DateTime : d; }

XsdError out_of_range() { return XsdError{"date or time out of the supported range", true}; }

// A cursor over a lexical form; every reader returns false when the text does not match.
struct Reader {
  std::string_view s;
  std::size_t i = 0;

  bool at_end() const { return i == s.size(); }
  // A mismatch leaves i where it was, so this also serves for optional characters such as a year's
  // sign. The longer readers may stop partway and do not go back, so a parse ends at their first
  // failure.
  bool literal(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Exactly n digits.
  bool digits(int n, int& out) {
    out = 0;
    for (int k = 0; k < n; ++k) {
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i++] - '0');
    }
    return true;
  }
  // '-'? then four or more digits, no leading zero beyond four.
  bool year(std::int64_t& out, bool& too_large) {
    bool negative = literal('-');
    std::size_t begin = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    std::size_t n = i - begin;
    if (n < 4 || (n > 4 && s[begin] == '0')) return false;
    // A longer year is well formed but beyond the limit, and the flag lets the caller report it as
    // out of range instead of malformed. Stopping here also keeps the sum below within 64 bits.
    if (n > 12) {
      too_large = true;
      return false;
    }
    out = 0;
    for (std::size_t k = begin; k < i; ++k) out = out * 10 + (s[k] - '0');
    if (negative) out = -out;
    return true;
  }
  // ss, then optionally '.' and one or more digits.
  bool seconds(std::string_view& out) {
    std::size_t begin = i;
    int whole;
    if (!digits(2, whole)) return false;
    if (literal('.')) {
      std::size_t frac = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == frac) return false;
    }
    // Handed back as text, so that a fraction of any length reaches the decimal parser without
    // passing through a binary float.
    out = s.substr(begin, i - begin);
    return true;
  }
  // Optional 'Z' or ±hh:mm.
  bool timezone(std::optional<int>& out) {
    // No text left means no time zone: `out` stays empty, which is different from the 0 that 'Z'
    // gives.
    if (at_end()) return true;
    if (literal('Z')) {
      out = 0;
      return true;
    }
    int sign = 1;
    if (literal('-')) sign = -1;
    else if (!literal('+')) return false;
    int hh, mm;
    if (!digits(2, hh) || !literal(':') || !digits(2, mm)) return false;
    // Offsets end at 14:00 exactly. The sign applies to the hours and minutes together, so
    // "-05:30" gives -(5 * 60 + 30) = -330.
    if (hh > 14 || mm > 59 || (hh == 14 && mm != 0)) return false;
    out = sign * (hh * 60 + mm);
    return true;
  }
};

void append_two(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void append_year(std::string& out, std::int64_t year) {
  if (year < 0) out.push_back('-');
  // The padding counts digits without the sign: -5 is written "-0005".
  std::string digits = std::to_string(year < 0 ? -year : year);
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
}

void append_timezone(std::string& out, std::optional<int> tz) {
  if (!tz) return;
  if (*tz == 0) {
    out.push_back('Z');
    return;
  }
  // The magnitude is split, since / and % on a negative number would give negative digits: -330 is
  // taken as 330 and written "-05:30".
  int m = *tz < 0 ? -*tz : *tz;
  out.push_back(*tz < 0 ? '-' : '+');
  append_two(out, m / 60);
  out.push_back(':');
  append_two(out, m % 60);
}

}  // namespace

// Days since 1970-01-01 in the proleptic Gregorian calendar. Years are counted from March, so the
// leap day comes last and does not shift the months before it. For 1970-01-01, y becomes 1969, era
// 4, yoe 369 and doy 306, so doe is 135080 and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: -1 falls in
  // era -1, and yoe stays in 0 to 399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = m > 2 ? m - 3 : m + 9;
  std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, with the same March-based years.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // The three corrections take out the leap days before dividing by 365, so that the last day of a
  // leap year does not count as the next year. Day 0 has doe 135080, giving 134991 / 365 = 369.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, hence the added 1.
  return {yoe + era * 400 + (month <= 2), month, day};
}

// The month must be 1 to 12, as it indexes the table. Year 0 and negative years follow the same
// leap rule, so year 0 has a 29 February.
int days_in_month(std::int64_t year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return DAYS[month - 1];
}

std::expected<DateTime, XsdError> DateTime::parse(std::string_view lexical, Datatype datatype) {
  auto bad = [&] {
    return std::unexpected(XsdError{"invalid " + std::string(datatype_iri(datatype)) +
                                    " lexical form: \"" + std::string(lexical) + "\""});
  };
  if (!is_date_time_kind(datatype)) return bad();
  Reader r{lexical};
  DateTime v;
  v.datatype_ = datatype;
  bool too_large = false;
  std::string_view seconds_text = "00";
  bool date_part = has_year(datatype);
  if (date_part) {
    if (!r.year(v.year_, too_large)) return too_large ? std::unexpected(out_of_range()) : bad();
    if (has_month(datatype) && (!r.literal('-') || !r.digits(2, v.month_))) return bad();
    if (has_day(datatype) && (!r.literal('-') || !r.digits(2, v.day_))) return bad();
  } else if (datatype == Datatype::GMonth || datatype == Datatype::GMonthDay) {
    if (!r.literal('-') || !r.literal('-') || !r.digits(2, v.month_)) return bad();
    if (datatype == Datatype::GMonthDay && (!r.literal('-') || !r.digits(2, v.day_))) return bad();
  } else if (datatype == Datatype::GDay) {
    if (!r.literal('-') || !r.literal('-') || !r.literal('-') || !r.digits(2, v.day_)) return bad();
  }
  if (has_time(datatype)) {
    if (datatype != Datatype::Time && !r.literal('T')) return bad();
    if (!r.digits(2, v.hour_) || !r.literal(':') || !r.digits(2, v.minute_) || !r.literal(':') ||
        !r.seconds(seconds_text))
      return bad();
  }
  // Whatever is left after the optional time zone makes the form invalid, which is also how
  // trailing text is caught.
  if (!r.timezone(v.timezone_) || !r.at_end()) return bad();
  if (datatype == Datatype::DateTimeStamp && !v.timezone_) return bad();

  // Ranges of the fields.
  if (has_month(datatype) && (v.month_ < 1 || v.month_ > 12)) return bad();
  if (has_day(datatype)) {
    // Without a year (gMonthDay, gDay) a day is valid when some year has it.
    int limit = has_month(datatype) ? days_in_month(has_year(datatype) ? v.year_ : 2000, v.month_)
                                    : 31;
    if (v.day_ < 1 || v.day_ > limit) return bad();
  }
  if (has_time(datatype)) {
    auto second = Decimal::parse(seconds_text);
    if (!second) return std::unexpected(second.error());
    v.second_ = *second;
    if (v.minute_ > 59 || v.second_ >= Decimal::from_int64(60)) return bad();
    if (v.hour_ == 24) {  // end of day: only 24:00:00, read as 00:00:00 of the next day
      if (v.minute_ != 0 || v.second_.sign() != 0) return bad();
      v.hour_ = 0;
      // A time simply wraps to 00:00:00, while 1999-12-31T24:00:00 becomes 2000-01-01T00:00:00.
      // The step can pass the largest year, so the limit is tested again.
      if (datatype != Datatype::Time) {
        CivilDate next = civil_from_days(days_from_civil(v.year_, v.month_, v.day_) + 1);
        if (next.year > MAX_YEAR_MAGNITUDE) return std::unexpected(out_of_range());
        v.year_ = next.year;
        v.month_ = next.month;
        v.day_ = next.day;
      }
    } else if (v.hour_ > 23) {
      return bad();
    }
  }
  // Absent fields keep the reference values that the time line uses.
  if (!has_year(datatype)) v.year_ = 1972;
  if (!has_month(datatype)) v.month_ = 12;
  if (!has_day(datatype)) v.day_ = days_in_month(v.year_, v.month_);
  return v;
}

std::expected<DateTime, XsdError> DateTime::make(std::int64_t year, int month, int day, int hour,
                                                 int minute, const Decimal& second,
                                                 std::optional<int> timezone_minutes) {
  if (year > MAX_YEAR_MAGNITUDE || year < -MAX_YEAR_MAGNITUDE) return std::unexpected(out_of_range());
  // The month is tested before days_in_month uses it. An hour of 24 is refused here, unlike in
  // parse.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second.sign() < 0 ||
      second >= Decimal::from_int64(60) ||
      (timezone_minutes && (*timezone_minutes < -MAX_TIMEZONE_MINUTES ||
                            *timezone_minutes > MAX_TIMEZONE_MINUTES)))
    return std::unexpected(XsdError{"invalid date or time fields"});
  DateTime v;
  v.year_ = year;
  v.month_ = month;
  v.day_ = day;
  v.hour_ = hour;
  v.minute_ = minute;
  v.second_ = second;
  v.timezone_ = timezone_minutes;
  return v;
}

// These accessors return nothing for a field the datatype lacks, which keeps the reference values
// from being taken for real ones.
std::optional<std::int64_t> DateTime::year() const {
  return has_year(datatype_) ? std::optional(year_) : std::nullopt;
}
std::optional<int> DateTime::month() const {
  return has_month(datatype_) ? std::optional(month_) : std::nullopt;
}
std::optional<int> DateTime::day() const {
  return has_day(datatype_) ? std::optional(day_) : std::nullopt;
}
std::optional<int> DateTime::hour() const {
  return has_time(datatype_) ? std::optional(hour_) : std::nullopt;
}
std::optional<int> DateTime::minute() const {
  return has_time(datatype_) ? std::optional(minute_) : std::nullopt;
}
std::optional<Decimal> DateTime::second() const {
  return has_time(datatype_) ? std::optional(second_) : std::nullopt;
}

// Writes the local fields with their own offset, without converting to UTC, so two equal instants
// in different zones have different texts.
std::string DateTime::canonical() const {
  std::string out;
  switch (datatype_) {
    case Datatype::GMonth:
    case Datatype::GMonthDay: out += "--"; break;
    case Datatype::GDay: out += "---"; break;
    default: break;
  }
  if (has_year(datatype_)) append_year(out, year_);
  if (has_month(datatype_)) {
    if (has_year(datatype_)) out.push_back('-');
    append_two(out, month_);
  }
  if (has_day(datatype_)) {
    if (has_month(datatype_)) out.push_back('-');
    append_two(out, day_);
  }
  if (has_time(datatype_)) {
    if (datatype_ != Datatype::Time) out.push_back('T');
    append_two(out, hour_);
    out.push_back(':');
    append_two(out, minute_);
    out.push_back(':');
    // The decimal's text has no leading zero, so 5.5 becomes "05.5".
    if (second_ < Decimal::from_int64(10)) out.push_back('0');
    out += second_.to_string();
  }
  append_timezone(out, timezone_);
  return out;
}

std::expected<Duration, XsdError> DateTime::timezone_duration() const {
  if (!timezone_) return std::unexpected(XsdError{"the value has no time zone"});
  return Duration::make(Datatype::DayTimeDuration, 0, Decimal::from_int64(*timezone_ * 60));
}

std::string DateTime::tz_text() const {
  std::string out;
  append_timezone(out, timezone_);
  return out;
}

// Seconds since 1970-01-01T00:00:00Z. The offset is subtracted to reach UTC: 01:00:00+01:00 on
// that day gives 3600 - 3600 = 0. Days are multiplied as decimals because at the largest year the
// product, about 3.2e19, would overflow 64 bits.
std::expected<Decimal, XsdError> DateTime::timeline_seconds() const {
  std::int64_t days = days_from_civil(year_, month_, day_);
  std::int64_t local = hour_ * 3600 + minute_ * 60 - timezone_.value_or(0) * 60;
  auto day_seconds = Decimal::from_int64(days).multiply(SECONDS_PER_DAY);
  if (!day_seconds) return std::unexpected(day_seconds.error());
  auto whole = day_seconds->add(Decimal::from_int64(local));
  if (!whole) return std::unexpected(whole.error());
  return whole->add(second_);
}

std::expected<DateTime, XsdError> from_timeline(Datatype datatype, const Decimal& seconds,
                                                std::optional<int> timezone_minutes) {
  auto local = seconds.add(Decimal::from_int64(timezone_minutes.value_or(0) * 60));
  if (!local) return std::unexpected(local.error());
  // Whole days rounded down, then the seconds of the day in [0, 86400); exact.
  Decimal floor_seconds = local->floor();
  // The quotient rounds toward zero, so a negative remainder moves it down a day. At -1 second the
  // quotient is 0 and the remainder -1: days becomes -1 and rest 86399, which is 23:59:59 on
  // 1969-12-31. At -86400 the remainder is 0 and nothing moves.
  Decimal days = floor_seconds.integer_divide(SECONDS_PER_DAY).value();
  if (floor_seconds.modulo(SECONDS_PER_DAY).value().sign() < 0)
    days = days.subtract(Decimal::from_int64(1)).value();
  Decimal rest = local->subtract(days.multiply(SECONDS_PER_DAY).value()).value();
  auto day_count = days.to_int64();
  // Keeps days_from_civil and civil_from_days far from overflow.
  if (!day_count || *day_count > 400'000'000'000'000 || *day_count < -400'000'000'000'000)
    return std::unexpected(out_of_range());
  CivilDate date = civil_from_days(*day_count);
  std::int64_t whole = rest.truncate().to_int64().value();
  // Whole minutes are taken off the exact value, so the fraction survives: 3725.5 gives hour 1,
  // minute 2 and 3725.5 - 3720 = 5.5 seconds.
  Decimal second = rest.subtract(Decimal::from_int64(whole - whole % 60)).value();
  DateTime v;
  if (date.year > MAX_YEAR_MAGNITUDE || date.year < -MAX_YEAR_MAGNITUDE)
    return std::unexpected(out_of_range());
  v.datatype_ = datatype;
  v.year_ = date.year;
  v.month_ = date.month;
  v.day_ = date.day;
  if (has_time(datatype)) {
    v.hour_ = static_cast<int>(whole / 3600);
    v.minute_ = static_cast<int>(whole % 3600 / 60);
    v.second_ = second;
  }
  v.timezone_ = timezone_minutes;
  return v;
}

std::expected<DateTime, XsdError> DateTime::with_datatype(Datatype to) const {
  Datatype from = family(datatype_);
  // A dateTime can become any of the date and time kinds, a date any but time, and the remaining
  // kinds only themselves.
  bool allowed = family(to) == from ||
                 (from == Datatype::DateTime && is_date_time_kind(to)) ||
                 (from == Datatype::Date && to != Datatype::Time && is_date_time_kind(to));
  if (!allowed)
    return std::unexpected(XsdError{"cannot cast " + std::string(datatype_iri(datatype_)) +
                                    " to " + std::string(datatype_iri(to))});
  if (to == Datatype::DateTimeStamp && !timezone_)
    return std::unexpected(XsdError{"an xsd:dateTimeStamp needs a time zone"});
  DateTime v = *this;
  v.datatype_ = to;
  // Dropped fields are reset, not just hidden, because comparison reads them: two dateTimes on one
  // day must give equal dates. The day again follows year and month, so 2024-03-15T10:20:00 as a
  // gMonth is stored as 1972-03-31 at midnight.
  if (!has_year(to)) v.year_ = 1972;
  if (!has_month(to)) v.month_ = 12;
  if (!has_day(to)) v.day_ = days_in_month(v.year_, v.month_);
  if (!has_time(to)) {
    v.hour_ = 0;
    v.minute_ = 0;
    v.second_ = Decimal();
  }
  return v;
}

std::partial_ordering compare(const DateTime& a, const DateTime& b) {
  if (family(a.datatype()) != family(b.datatype())) return std::partial_ordering::unordered;
  auto ta = a.timeline_seconds(), tb = b.timeline_seconds();
  if (!ta || !tb) return std::partial_ordering::unordered;
  bool za = a.timezone_minutes().has_value(), zb = b.timezone_minutes().has_value();
  // With a zone on both sides or on neither, the seconds compare directly.
  if (za == zb) return *ta <=> *tb;
  // One local value: it stands for any instant within ±14:00 of its reading as Z.
  const Decimal span = Decimal::from_int64(DateTime::MAX_TIMEZONE_MINUTES * 60);
  const Decimal& zoned = za ? *ta : *tb;
  const Decimal& local = za ? *tb : *ta;
  auto earliest = local.subtract(span), latest = local.add(span);
  if (!earliest || !latest) return std::partial_ordering::unordered;
  // Stays unordered unless the zoned value lies strictly outside the span. A local
  // 2000-01-01T12:00:00 may be as late as 02:00Z on the 2nd, so it is less than
  // 2000-01-03T00:00:00Z but unordered against 2000-01-02T00:00:00Z.
  std::partial_ordering order = std::partial_ordering::unordered;
  if (zoned < *earliest) order = std::partial_ordering::less;
  else if (zoned > *latest) order = std::partial_ordering::greater;
  if (!za && order != std::partial_ordering::unordered)  // a is the local one: flip
    order = order == std::partial_ordering::less ? std::partial_ordering::greater
                                                 : std::partial_ordering::less;
  return order;
}

std::expected<DateTime, XsdError> add(const DateTime& a, const Duration& d) {
  Datatype type = a.datatype();
  if (type == Datatype::Time) {
    if (d.months() != 0)
      return std::unexpected(XsdError{"only a dayTimeDuration can be added to an xsd:time"});
    auto t = a.timeline_seconds();
    if (!t) return std::unexpected(t.error());
    // The sum may land on another day, as 23:00:00 plus two hours does; only its time of day,
    // 01:00:00, is kept below.
    auto moved = t->add(d.seconds());
    if (!moved) return std::unexpected(moved.error());
    auto v = from_timeline(type, *moved, a.timezone_);
    if (!v) return std::unexpected(v.error());
    v->year_ = 1972;  // times stay on the reference day
    v->month_ = 12;
    v->day_ = 31;
    return v;
  }
  if (family(type) != Datatype::DateTime && type != Datatype::Date)
    return std::unexpected(XsdError{"a duration can only be added to a dateTime, date or time"});
  // Months first, the day clamped to the new month's length.
  std::int64_t total;
  if (__builtin_add_overflow(std::int64_t(a.month_ - 1), d.months(), &total))
    return std::unexpected(out_of_range());
  // Rounds down for negative totals. One month before January 2024 gives total -1 and a year shift
  // of -1, so the month is -1 + 12 + 1 = 12, in 2023.
  std::int64_t year_shift = total >= 0 ? total / 12 : (total - 11) / 12;
  std::int64_t year = a.year_ + year_shift;
  if (year > MAX_YEAR_MAGNITUDE || year < -MAX_YEAR_MAGNITUDE) return std::unexpected(out_of_range());
  int month = static_cast<int>(total - year_shift * 12) + 1;
  DateTime shifted = a;
  shifted.year_ = year;
  shifted.month_ = month;
  // 2024-01-31 plus one month becomes 2024-02-29. The duration's seconds are added after this
  // clamping, so the order affects the result.
  shifted.day_ = std::min(a.day_, days_in_month(year, month));
  auto t = shifted.timeline_seconds();
  if (!t) return std::unexpected(t.error());
  auto moved = t->add(d.seconds());
  if (!moved) return std::unexpected(moved.error());
  // The result keeps a's time zone. For a date, the part of a day left over is dropped: 2024-01-31
  // plus 36 hours is 2024-02-01.
  return from_timeline(type, *moved, a.timezone_);
}

std::expected<DateTime, XsdError> subtract(const DateTime& a, const Duration& d) {
  // The months are taken off first and the day clamped here too: 2024-03-31 minus one month is
  // 2024-02-29.
  return add(a, d.negate());
}

std::expected<Duration, XsdError> subtract(const DateTime& a, const DateTime& b) {
  Datatype type = family(a.datatype());
  if (type != family(b.datatype()) ||
      (type != Datatype::DateTime && type != Datatype::Date && type != Datatype::Time))
    return std::unexpected(XsdError{"only two dateTimes, dates or times can be subtracted"});
  auto ta = a.timeline_seconds(), tb = b.timeline_seconds();
  if (!ta) return std::unexpected(ta.error());
  if (!tb) return std::unexpected(tb.error());
  auto diff = ta->subtract(*tb);
  if (!diff) return std::unexpected(diff.error());
  // The difference is held wholly in seconds with no months, since a month has no fixed length. It
  // is negative when a is the earlier.
  return Duration::make(Datatype::DayTimeDuration, 0, *diff);
}

}  // namespace quarn::xsd
