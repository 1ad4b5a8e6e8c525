#pragma once
// Small helpers for the 128-bit integers that carry decimal mantissas, and the 256-bit
// magnitudes that hold an exact sum, product or quotient of two mantissas before it is
// rounded back to a mantissa (private to xsd/).
#include <array>
#include <cstdint>
#include <string>

namespace quarn::xsd::detail {

using u128 = unsigned __int128;
using i128 = __int128;

// 10^n for n in 0..38.
u128 pow10(int n);
// Decimal digits of an unsigned value ("0" for zero).
std::string u128_digits(u128 value);
inline u128 magnitude(i128 v) { return v < 0 ? u128(0) - u128(v) : u128(v); }

// An unsigned 256-bit integer, least significant 64-bit limb first. Enough for the product
// of two 38-digit mantissas (below 10^76 < 2^253) and for the sum of two of them.
struct u256 {
  std::array<std::uint64_t, 4> limb{};

  static u256 of(u128 value) {
    return u256{{std::uint64_t(value), std::uint64_t(value >> 64), 0, 0}};
  }
  bool fits_u128() const { return limb[2] == 0 && limb[3] == 0; }
  u128 low() const { return u128(limb[1]) << 64 | limb[0]; }
  bool is_zero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }
  friend bool operator==(const u256&, const u256&) = default;
};

u256 multiply(u128 a, u128 b);
// No carry out of the top limb: both operands stay far below 2^255 here.
u256 add(const u256& a, const u256& b);
// a - b for a >= b.
u256 subtract(const u256& a, const u256& b);
bool less(const u256& a, const u256& b);
// Divides `a` in place by `divisor` (not zero) and returns the remainder.
std::uint64_t divide_small(u256& a, std::uint64_t divisor);
// The quotient of a / b, for b not zero, leaving the remainder in `a`.
u256 divide(u256& a, const u256& b);

}  // namespace quarn::xsd::detail
