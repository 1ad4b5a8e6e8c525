/*
 * Does wide unsigned arithmetic in 64-bit limbs, lowest first, passing carries, borrows and
 * remainders from one limb to the next. Nothing here reports an error: ranges and non-zero
 * divisors are for the callers to keep.
 */
#include "xsd/int128.h"

#include <algorithm>
#include <array>

namespace quarn::xsd::detail {

u128 pow10(int n) {
  static const auto table = [] {
    // The 39 entries end at 10^38, the largest power of ten below 2^128; n is not checked.
    std::array<u128, 39> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
  }();
  return table[static_cast<std::size_t>(n)];
}

std::string u128_digits(u128 value) {
  std::string out;
  do {
    out.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

u256 multiply(u128 a, u128 b) {
  const std::uint64_t x[2] = {std::uint64_t(a), std::uint64_t(a >> 64)};
  const std::uint64_t y[2] = {std::uint64_t(b), std::uint64_t(b >> 64)};
  u256 out;
  for (std::size_t i = 0; i < 2; ++i) {
    u128 carry = 0;
    for (std::size_t j = 0; j < 2; ++j) {
      // The largest case is (2^64 - 1)^2 + 2(2^64 - 1) = 2^128 - 1, so t cannot overflow.
      u128 t = u128(x[i]) * y[j] + out.limb[i + j] + carry;
      out.limb[i + j] = std::uint64_t(t);
      carry = t >> 64;
    }
    out.limb[i + 2] = std::uint64_t(carry);
  }
  return out;
}

u256 add(const u256& a, const u256& b) {
  u256 out;
  u128 carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    u128 t = u128(a.limb[i]) + b.limb[i] + carry;
    out.limb[i] = std::uint64_t(t);
    carry = t >> 64;
  }
  return out;
}

u256 subtract(const u256& a, const u256& b) {
  u256 out;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t d = a.limb[i] - b.limb[i];
    // The second test catches equal limbs with a borrow coming in: d is 0, and 0 - 1 borrows
    // again.
    std::uint64_t next = (a.limb[i] < b.limb[i]) || (d < borrow);
    out.limb[i] = d - borrow;
    borrow = next;
  }
  return out;
}

bool less(const u256& a, const u256& b) {
  for (std::size_t i = 4; i-- > 0;)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i];
  return false;
}

std::uint64_t divide_small(u256& a, std::uint64_t divisor) {
  u128 remainder = 0;
  for (std::size_t i = 4; i-- > 0;) {
    u128 t = remainder << 64 | a.limb[i];
    a.limb[i] = std::uint64_t(t / divisor);
    remainder = t % divisor;
  }
  return std::uint64_t(remainder);
}

u256 divide(u256& a, const u256& b) {
  // Bit by bit, from the top: rare (an integer division whose aligned operands pass 128 bits).
  u256 quotient, remainder;
  for (int bit = 255; bit >= 0; --bit) {
    // From the top limb down, so that each takes its neighbour's top bit before that one is
    // shifted.
    for (std::size_t i = 4; i-- > 1;) remainder.limb[i] = remainder.limb[i] << 1 | remainder.limb[i - 1] >> 63;
    remainder.limb[0] = remainder.limb[0] << 1 | (a.limb[std::size_t(bit) / 64] >> (bit % 64) & 1);
    // remainder was below b before it was doubled, so one subtraction is enough. 13 / 3 reads the
    // bits 1101 and yields 4, with 1 left.
    if (!less(remainder, b)) {
      remainder = subtract(remainder, b);
      quotient.limb[std::size_t(bit) / 64] |= std::uint64_t(1) << (bit % 64);
    }
  }
  a = remainder;
  return quotient;
}

}  // namespace quarn::xsd::detail
