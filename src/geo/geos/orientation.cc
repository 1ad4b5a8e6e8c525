#include "geo/geos/orientation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace quarn::geo {

namespace {

// A product of two doubles as sign × magnitude × 2^exponent, the magnitude below 2^106.
struct Product {
  bool negative;
  unsigned __int128 magnitude;
  int exponent;
};

// `d` as an integer mantissa of at most 53 bits and a power of two.
void split(double d, std::int64_t& mantissa, int& exponent) {
  int e = 0;
  double m = std::frexp(d, &e);
  mantissa = static_cast<std::int64_t>(std::ldexp(m, 53));
  exponent = e - 53;
}

// The products of the expanded determinant, at most six, held without allocating.
struct Products {
  std::array<Product, 6> terms;
  std::size_t count = 0;

  void add(double x, double y, bool negative) {
    if (x == 0 || y == 0) return;
    std::int64_t mx = 0, my = 0;
    int ex = 0, ey = 0;
    split(x, mx, ex);
    split(y, my, ey);
    bool sign = negative != ((mx < 0) != (my < 0));
    auto magnitude = static_cast<unsigned __int128>(mx < 0 ? -mx : mx) *
                     static_cast<unsigned __int128>(my < 0 ? -my : my);
    terms[count++] = {sign, magnitude, ex + ey};
  }
};

// Exponents of products of doubles lie within [-2 × 1126, 2 × 971], so a sum of six spans
// fewer than 4,194 + 109 bits: 69 limbs, with room for the carry.
constexpr std::size_t MAX_LIMBS = 72;

// Adds `magnitude` × 2^shift to the number held in `size` 64-bit limbs, lowest first.
void add_shifted(std::array<std::uint64_t, MAX_LIMBS>& limbs, std::size_t size,
                 unsigned __int128 magnitude, int shift) {
  std::size_t at = static_cast<std::size_t>(shift / 64);
  int bits = shift % 64;
  // The magnitude shifted within its first limb spans at most three limbs.
  std::uint64_t parts[3] = {
      static_cast<std::uint64_t>(magnitude << bits),
      static_cast<std::uint64_t>(bits == 0 ? magnitude >> 64 : magnitude >> (64 - bits)),
      static_cast<std::uint64_t>(bits == 0 ? 0 : (magnitude >> 64) >> (64 - bits))};
  unsigned __int128 carry = 0;
  for (std::size_t i = at; i < size; ++i) {
    unsigned __int128 sum = carry + limbs[i] + (i - at < 3 ? parts[i - at] : 0);
    limbs[i] = static_cast<std::uint64_t>(sum);
    carry = sum >> 64;
    if (carry == 0 && i - at >= 2) break;
  }
}

// The sign of (b.x − a.x)(c.y − a.y) − (b.y − a.y)(c.x − a.x), expanded into six products of
// the coordinates themselves, each exact as an integer times a power of two, and summed in
// integers wide enough for the spread of their exponents.
int exact_sign(const Coord& a, const Coord& b, const Coord& c) {
  Products p;
  p.add(b.x, c.y, false);
  p.add(b.x, a.y, true);
  p.add(a.x, c.y, true);
  p.add(b.y, c.x, true);
  p.add(b.y, a.x, false);
  p.add(a.y, c.x, false);
  if (p.count == 0) return 0;
  int low = p.terms[0].exponent, high = p.terms[0].exponent;
  for (std::size_t i = 1; i < p.count; ++i) {
    low = std::min(low, p.terms[i].exponent);
    high = std::max(high, p.terms[i].exponent);
  }
  // Six magnitudes below 2^106 each, shifted by up to high − low bits, sum below 2^(109+spread).
  std::size_t size = static_cast<std::size_t>(high - low + 109) / 64 + 2;
  std::array<std::uint64_t, MAX_LIMBS> positive, negative;
  std::fill_n(positive.begin(), size, 0);
  std::fill_n(negative.begin(), size, 0);
  for (std::size_t i = 0; i < p.count; ++i) {
    const Product& t = p.terms[i];
    add_shifted(t.negative ? negative : positive, size, t.magnitude, t.exponent - low);
  }
  for (std::size_t i = size; i-- > 0;)
    if (positive[i] != negative[i]) return positive[i] > negative[i] ? 1 : -1;
  return 0;
}

}  // namespace

int orientation(const Coord& a, const Coord& b, const Coord& c) {
  if (c == a || c == b || a == b) return 0;  // the common case of a shared vertex
  double left = (b.x - a.x) * (c.y - a.y), right = (b.y - a.y) * (c.x - a.x);
  double det = left - right, sum = std::abs(left) + std::abs(right);
  // The bound of the floating-point evaluation's error, valid while nothing overflows and
  // the products are far from the subnormal range; else (and near zero) the exact sum decides.
  constexpr double EPSILON = 0x1p-53;
  constexpr double BOUND = (3 + 16 * EPSILON) * EPSILON;
  if (sum >= 0x1p-900) {
    double error = BOUND * sum;
    if (det > error) return 1;
    if (-det > error) return -1;
  }
  return exact_sign(a, b, c);
}

}  // namespace quarn::geo
