#include "xsd/decimal.h"

#include <algorithm>
#include <charconv>

#include "xsd/float_format.h"
#include "xsd/decimal_rounding.h"
#include "xsd/int128.h"

namespace quarn::xsd {

using detail::i128;
using detail::magnitude;
using detail::pow10;
using detail::overflow;
using detail::rounded;
using detail::u128;
using detail::u256;

namespace {

const u128 LIMIT = pow10(Decimal::MAX_DIGITS) - 1;  // largest mantissa magnitude

XsdError too_many_digits() {
  return XsdError{"decimal value needs more than 38 significant digits", true};
}

i128 with_sign(u128 m, bool negative) { return negative ? -i128(m) : i128(m); }

// Drops `drop` trailing digits of a magnitude, rounding half away from zero.
u128 round_off(u128 m, int drop) {
  if (drop <= 0) return m;
  if (drop > Decimal::MAX_DIGITS) return 0;
  u128 p = pow10(drop);
  u128 q = m / p, r = m % p;
  if (r >= p - r) ++q;  // r >= p/2 without overflow
  return q;
}

struct Digits {
  u128 mantissa = 0;
  int scale = 0;
  bool negative = false;
};

// Reads the decimal lexical space into a mantissa and scale; integer_only forbids a '.'.
// Digits past the MAX_DIGITS-th after the point (which only a value below 1 has when its
// significant digits fit) are rounded off, half away from zero, as arithmetic rounds. More
// than MAX_DIGITS significant digits are an error, unless `round`: then fractional digits
// past MAX_DIGITS significant ones are rounded off as well, and only an integer part of more
// than MAX_DIGITS digits is an error.
std::expected<Digits, XsdError> read_digits(std::string_view s, bool integer_only,
                                            bool round = false) {
  auto bad = [&] {
    return std::unexpected(XsdError{std::string("invalid ") +
                                    (integer_only ? "xsd:integer" : "xsd:decimal") +
                                    " lexical form: \"" + std::string(s) + "\""});
  };
  Digits out;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  std::size_t int_begin = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  std::string_view int_digits = s.substr(int_begin, i - int_begin);
  std::string_view frac_digits;
  if (i < s.size() && s[i] == '.') {
    if (integer_only) return bad();
    std::size_t frac_begin = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    frac_digits = s.substr(frac_begin, i - frac_begin);
  }
  if (i != s.size() || (int_digits.empty() && frac_digits.empty())) return bad();
  while (!int_digits.empty() && int_digits.front() == '0') int_digits.remove_prefix(1);
  while (!frac_digits.empty() && frac_digits.back() == '0') frac_digits.remove_suffix(1);
  std::size_t significant = int_digits.size() + frac_digits.size();
  if (int_digits.empty())  // leading fractional zeros are not mantissa digits
    for (std::size_t k = 0; k < frac_digits.size() && frac_digits[k] == '0'; ++k) --significant;
  if (!round && significant > std::size_t(Decimal::MAX_DIGITS)) {
    return std::unexpected(too_many_digits());
  }
  if (int_digits.size() > std::size_t(Decimal::MAX_DIGITS)) return std::unexpected(too_many_digits());
  // Leading fractional zeros of a value below 1 count toward the scale, which has the same
  // bound: the kept digits are MAX_DIGITS less the integer ones either way.
  bool round_up = false;
  std::size_t keep = std::size_t(Decimal::MAX_DIGITS) - int_digits.size();
  if (frac_digits.size() > keep) {
    round_up = frac_digits[keep] >= '5';
    frac_digits = frac_digits.substr(0, keep);
  }
  for (char c : int_digits) out.mantissa = out.mantissa * 10 + u128(c - '0');
  for (char c : frac_digits) out.mantissa = out.mantissa * 10 + u128(c - '0');
  if (round_up) ++out.mantissa;  // at most 10^38, whose trailing zero make() drops
  out.scale = static_cast<int>(frac_digits.size());
  return out;
}

// The next quotient digit of the long division of r by b (r < b), leaving 10r mod b in r.
// Adds r ten times so that nothing exceeds 2b.
int next_digit(u128& r, u128 b) {
  int digit = 0;
  u128 acc = 0;
  for (int k = 0; k < 10; ++k) {
    if (acc >= b - r) {
      acc -= b - r;
      ++digit;
    } else {
      acc += r;
    }
  }
  r = acc;
  return digit;
}

// Mantissas of a and b brought to the larger of their scales, when both fit 128 bits.
std::optional<std::pair<i128, i128>> aligned(const Decimal& a, const Decimal& b, int scale) {
  i128 ma = a.mantissa(), mb = b.mantissa();
  if (__builtin_mul_overflow(ma, i128(pow10(scale - a.scale())), &ma) ||
      __builtin_mul_overflow(mb, i128(pow10(scale - b.scale())), &mb))
    return std::nullopt;
  return std::pair{ma, mb};
}

// The magnitude of d's mantissa brought to `scale` fractional digits (scale >= d.scale()).
u256 wide_aligned(const Decimal& d, int scale) {
  return detail::multiply(magnitude(d.mantissa()), pow10(scale - d.scale()));
}

int digit_count(u256 m) {
  int digits = 0;
  while (!m.is_zero()) {
    detail::divide_small(m, 10);
    ++digits;
  }
  return digits;
}

}  // namespace

namespace detail {

XsdError overflow() {
  return XsdError{"decimal overflow: the value needs more than 38 digits before the point", true};
}

std::expected<Decimal, XsdError> rounded(u256 m, bool negative, int scale, int max_scale) {
  while (scale > 0) {
    int excess = std::max(scale - max_scale, digit_count(m) - Decimal::MAX_DIGITS);
    if (excess <= 0) break;
    int drop = std::min(excess, scale);
    std::uint64_t first_dropped = 0;  // the last remainder is the highest digit dropped
    for (int i = 0; i < drop; ++i) first_dropped = detail::divide_small(m, 10);
    if (first_dropped >= 5) m = detail::add(m, u256::of(1));
    scale -= drop;  // a carry to 10^38 drops one more digit, a zero, on the next turn
  }
  if (!m.fits_u128() || m.low() > LIMIT) return std::unexpected(overflow());
  return Decimal::make(with_sign(m.low(), negative), scale);
}

}  // namespace detail

std::expected<Decimal, XsdError> Decimal::make(__int128 mantissa, int scale) {
  while (scale > 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    --scale;
  }
  if (scale < 0) {
    if (scale < -MAX_DIGITS || __builtin_mul_overflow(mantissa, i128(pow10(-scale)), &mantissa))
      return std::unexpected(too_many_digits());
    scale = 0;
  }
  if (magnitude(mantissa) > LIMIT || scale > MAX_DIGITS) return std::unexpected(too_many_digits());
  Decimal d;
  d.mantissa_ = mantissa;
  d.scale_ = scale;
  return d;
}

Decimal Decimal::from_int64(std::int64_t value) {
  Decimal d;
  d.mantissa_ = value;
  return d;
}

std::expected<Decimal, XsdError> Decimal::parse(std::string_view lexical) {
  auto digits = read_digits(lexical, false);
  if (!digits) return std::unexpected(digits.error());
  return make(with_sign(digits->mantissa, digits->negative), digits->scale);
}

std::expected<Decimal, XsdError> Decimal::parse_rounded(std::string_view lexical) {
  auto digits = read_digits(lexical, false, true);
  if (!digits) return std::unexpected(digits.error());
  return make(with_sign(digits->mantissa, digits->negative), digits->scale);
}

std::expected<Decimal, XsdError> Decimal::parse_integer(std::string_view lexical) {
  auto digits = read_digits(lexical, true);
  if (!digits) return std::unexpected(digits.error());
  return make(with_sign(digits->mantissa, digits->negative), 0);
}

namespace {

// The shortest round-trip digits of a finite value as "d.ddde±x", split up.
template <typename F>
std::expected<Decimal, XsdError> decimal_from_binary(F value,
                                                     std::expected<Decimal, XsdError> (*make)(
                                                         __int128, int)) {
  if (value != value || value - value != 0)
    return std::unexpected(XsdError{"NaN and infinities have no decimal value"});
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  u128 m = 0;
  int count = 0;
  for (char c : text.substr(0, e))
    if (c != '.') {
      m = m * 10 + u128(c - '0');
      ++count;
    }
  // value = m × 10^(exponent - count + 1)
  int scale = count - 1 - exponent;
  if (scale > Decimal::MAX_DIGITS) {
    m = round_off(m, scale - Decimal::MAX_DIGITS);
    scale = Decimal::MAX_DIGITS;
  }
  return make(with_sign(m, negative), scale);
}

}  // namespace

std::expected<Decimal, XsdError> Decimal::from_double(double value) {
  return decimal_from_binary(value, &Decimal::make);
}

std::expected<Decimal, XsdError> Decimal::from_float(float value) {
  return decimal_from_binary(value, &Decimal::make);
}

std::string Decimal::to_string() const {
  std::string digits = detail::u128_digits(magnitude(mantissa_));
  if (scale_ > 0) {
    if (digits.size() <= std::size_t(scale_))
      digits.insert(0, std::size_t(scale_) + 1 - digits.size(), '0');
    digits.insert(digits.size() - std::size_t(scale_), 1, '.');
  }
  if (mantissa_ < 0) digits.insert(0, 1, '-');
  return digits;
}

double Decimal::to_double() const {
  // The text is exact, so reading it rounds once, correctly.
  return parse_double(to_string()).value_or(0.0);
}

float Decimal::to_float() const { return parse_float(to_string()).value_or(0.0f); }

std::optional<std::int64_t> Decimal::to_int64() const {
  if (scale_ != 0 || mantissa_ < INT64_MIN || mantissa_ > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(mantissa_);
}

Decimal Decimal::negate() const {
  Decimal d = *this;
  d.mantissa_ = -mantissa_;
  return d;
}

Decimal Decimal::abs() const { return mantissa_ < 0 ? negate() : *this; }

std::expected<Decimal, XsdError> Decimal::add(const Decimal& other) const {
  int scale = std::max(scale_, other.scale_);
  i128 sum;
  if (auto pair = aligned(*this, other, scale);
      pair && !__builtin_add_overflow(pair->first, pair->second, &sum) && magnitude(sum) <= LIMIT)
    return make(sum, scale);
  // Beyond 38 digits: the exact sum, rounded.
  u256 a = wide_aligned(*this, scale), b = wide_aligned(other, scale);
  bool a_negative = mantissa_ < 0, b_negative = other.mantissa_ < 0;
  if (a_negative == b_negative) return rounded(detail::add(a, b), a_negative, scale);
  if (detail::less(a, b)) return rounded(detail::subtract(b, a), b_negative, scale);
  return rounded(detail::subtract(a, b), a_negative, scale);
}

std::expected<Decimal, XsdError> Decimal::subtract(const Decimal& other) const {
  return add(other.negate());
}

std::expected<Decimal, XsdError> Decimal::multiply(const Decimal& other) const {
  int scale = scale_ + other.scale_;
  i128 product;
  if (!__builtin_mul_overflow(mantissa_, other.mantissa_, &product) &&
      magnitude(product) <= LIMIT && scale <= MAX_DIGITS)
    return make(product, scale);
  // Beyond 38 digits: the exact product, rounded.
  return rounded(detail::multiply(magnitude(mantissa_), magnitude(other.mantissa_)),
                 (mantissa_ < 0) != (other.mantissa_ < 0), scale);
}

std::expected<Decimal, XsdError> Decimal::divide(const Decimal& other) const {
  if (other.mantissa_ == 0) return std::unexpected(XsdError{"division by zero"});
  u128 a = magnitude(mantissa_), b = magnitude(other.mantissa_);
  // this / other = (a / b) × 10^(other.scale - scale)
  int shift = other.scale_ - scale_;
  u128 m = a / b, r = a % b;
  int digits = 0;  // fractional digits of the quotient a / b generated so far
  while (r != 0 && digits - shift < DIVISION_SCALE) {
    u128 saved = r;
    int digit = next_digit(r, b);
    if (m > (LIMIT - u128(digit)) / 10) {  // no room for more digits
      r = saved;
      break;
    }
    m = m * 10 + u128(digit);
    ++digits;
  }
  if (r != 0 && next_digit(r, b) >= 5) ++m;
  return make(with_sign(m, (mantissa_ < 0) != (other.mantissa_ < 0)), digits - shift);
}

std::expected<Decimal, XsdError> Decimal::integer_divide(const Decimal& other) const {
  if (other.mantissa_ == 0) return std::unexpected(XsdError{"division by zero"});
  int scale = std::max(scale_, other.scale_);
  if (auto pair = aligned(*this, other, scale)) return make(pair->first / pair->second, 0);
  u256 a = wide_aligned(*this, scale);
  u256 quotient = detail::divide(a, wide_aligned(other, scale));
  return rounded(quotient, (mantissa_ < 0) != (other.mantissa_ < 0), 0);
}

std::expected<Decimal, XsdError> Decimal::modulo(const Decimal& other) const {
  if (other.mantissa_ == 0) return std::unexpected(XsdError{"division by zero"});
  int scale = std::max(scale_, other.scale_);
  if (auto pair = aligned(*this, other, scale)) return make(pair->first % pair->second, scale);
  // The remainder is below the divisor and at most the dividend in magnitude: it fits.
  u256 a = wide_aligned(*this, scale);
  detail::divide(a, wide_aligned(other, scale));
  return rounded(a, mantissa_ < 0, scale);
}

Decimal Decimal::truncate() const {
  Decimal d;
  d.mantissa_ = mantissa_ / i128(pow10(scale_));
  return d;
}

Decimal Decimal::floor() const {
  Decimal d = truncate();
  if (mantissa_ % i128(pow10(scale_)) < 0) d.mantissa_ -= 1;
  return d;
}

Decimal Decimal::ceil() const {
  Decimal d = truncate();
  if (mantissa_ % i128(pow10(scale_)) > 0) d.mantissa_ += 1;
  return d;
}

Decimal Decimal::round() const {
  Decimal d = truncate();
  i128 p = i128(pow10(scale_));
  i128 r = mantissa_ % p;
  if (r > 0 && r >= p - r) d.mantissa_ += 1;          // x.5 and above go up
  else if (r < 0 && -r > p + r) d.mantissa_ -= 1;     // below -x.5 go down
  return d;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  // Integral parts first, then the fractions brought to a common scale (no overflow: both
  // stay below 10^38).
  i128 pa = i128(pow10(a.scale_)), pb = i128(pow10(b.scale_));
  i128 ia = a.mantissa_ / pa, ib = b.mantissa_ / pb;
  if (ia != ib) return ia <=> ib;
  int scale = std::max(a.scale_, b.scale_);
  i128 fa = (a.mantissa_ % pa) * i128(pow10(scale - a.scale_));
  i128 fb = (b.mantissa_ % pb) * i128(pow10(scale - b.scale_));
  return fa <=> fb;
}

}  // namespace quarn::xsd
