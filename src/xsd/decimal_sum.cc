#include "xsd/decimal_sum.h"

#include <algorithm>

#include "xsd/decimal_rounding.h"
#include "xsd/int128.h"

namespace quarn::xsd {

using detail::u128;
using detail::u256;

namespace {

using Limbs = std::array<std::uint64_t, 5>;

bool is_zero(const Limbs& a) {
  return std::all_of(a.begin(), a.end(), [](std::uint64_t l) { return l == 0; });
}

// Divides a magnitude in place by `divisor` (not zero) and returns the remainder.
std::uint64_t divide_small(Limbs& a, std::uint64_t divisor) {
  u128 remainder = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    u128 t = remainder << 64 | a[i];
    a[i] = std::uint64_t(t / divisor);
    remainder = t % divisor;
  }
  return std::uint64_t(remainder);
}

u256 low_limbs(const Limbs& a) { return u256{{a[0], a[1], a[2], a[3]}}; }

}  // namespace

void DecimalSum::add(const Decimal& value) {
  // |mantissa| × 10^(SCALE - scale) < 10^76 < 2^253: four limbs, the fifth zero.
  const u256 units = detail::multiply(detail::magnitude(value.mantissa()), detail::pow10(SCALE - value.scale()));
  // Subtracting adds the two's complement: every limb inverted, and one.
  const bool subtract = value.mantissa() < 0;
  u128 carry = subtract ? 1 : 0;
  for (std::size_t i = 0; i < limb_.size(); ++i) {
    std::uint64_t term = i < 4 ? units.limb[i] : 0;
    if (subtract) term = ~term;
    const u128 t = u128(limb_[i]) + term + carry;
    limb_[i] = std::uint64_t(t);
    carry = t >> 64;
  }
}

DecimalSum::Limbs DecimalSum::magnitude() const {
  if (!negative()) return limb_;
  Limbs m;
  u128 carry = 1;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const u128 t = u128(~limb_[i]) + carry;
    m[i] = std::uint64_t(t);
    carry = t >> 64;
  }
  return m;
}

std::expected<Decimal, XsdError> DecimalSum::total() const {
  const Limbs m = magnitude();
  // 2^256 units and more: above 10^38, whose integer part has 39 digits.
  if (m[4] != 0) return std::unexpected(detail::overflow());
  return detail::rounded(low_limbs(m), negative(), SCALE);
}

std::expected<Decimal, XsdError> DecimalSum::mean(std::uint64_t count) const {
  Limbs m = magnitude();
  // The digits after the point the exact total needs: SCALE less its trailing zeros.
  int own_scale = 0;
  if (!is_zero(m)) {
    own_scale = SCALE;
    for (Limbs t = m; own_scale > 0 && divide_small(t, 10) == 0; --own_scale) {
    }
  }
  const std::uint64_t remainder = divide_small(m, count);
  // The mean is at most the largest magnitude added, below 10^76 units. One digit past the
  // units decides the rounding (half away from zero looks at the first digit dropped only):
  // ten times the quotient and that digit, below 10^77 < 2^256.
  u128 carry = u128(remainder) * 10 / count;
  for (std::uint64_t& limb : m) {
    const u128 t = u128(limb) * 10 + carry;
    limb = std::uint64_t(t);
    carry = t >> 64;
  }
  if (m[4] != 0) return std::unexpected(detail::overflow());
  return detail::rounded(low_limbs(m), negative(), SCALE + 1, std::max(Decimal::DIVISION_SCALE, own_scale));
}

std::string DecimalSum::text() const {
  Limbs m = magnitude();
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + divide_small(m, 10)));
  } while (!is_zero(m));
  if (digits.size() <= std::size_t(SCALE)) digits.append(std::size_t(SCALE) + 1 - digits.size(), '0');
  std::reverse(digits.begin(), digits.end());
  digits.insert(digits.size() - std::size_t(SCALE), 1, '.');
  if (negative()) digits.insert(0, 1, '-');
  return digits;
}

}  // namespace quarn::xsd
