#include "geo/geos/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

void add_product(std::vector<Product>& out, double x, double y, bool negative) {
  if (x == 0 || y == 0) return;
  std::int64_t mx = 0, my = 0;
  int ex = 0, ey = 0;
  split(x, mx, ex);
  split(y, my, ey);
  bool sign = negative != ((mx < 0) != (my < 0));
  auto magnitude = static_cast<unsigned __int128>(mx < 0 ? -mx : mx) *
                   static_cast<unsigned __int128>(my < 0 ? -my : my);
  out.push_back({sign, magnitude, ex + ey});
}

// Adds `magnitude` × 2^shift to the number held in 64-bit limbs, lowest first.
void add_shifted(std::vector<std::uint64_t>& limbs, unsigned __int128 magnitude, int shift) {
  std::size_t at = static_cast<std::size_t>(shift / 64);
  int bits = shift % 64;
  // The magnitude shifted within its first limb spans at most three limbs.
  std::uint64_t parts[3] = {
      static_cast<std::uint64_t>(magnitude << bits),
      static_cast<std::uint64_t>(bits == 0 ? magnitude >> 64 : magnitude >> (64 - bits)),
      static_cast<std::uint64_t>(bits == 0 ? 0 : (magnitude >> 64) >> (64 - bits))};
  unsigned __int128 carry = 0;
  for (std::size_t i = at; i < limbs.size(); ++i) {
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
  std::vector<Product> terms;
  terms.reserve(6);
  add_product(terms, b.x, c.y, false);
  add_product(terms, b.x, a.y, true);
  add_product(terms, a.x, c.y, true);
  add_product(terms, b.y, c.x, true);
  add_product(terms, b.y, a.x, false);
  add_product(terms, a.y, c.x, false);
  if (terms.empty()) return 0;
  int low = terms[0].exponent, high = terms[0].exponent;
  for (const Product& t : terms) low = std::min(low, t.exponent), high = std::max(high, t.exponent);
  // Six magnitudes below 2^106 each, shifted by up to high − low bits, sum below 2^(109+spread).
  std::size_t size = static_cast<std::size_t>(high - low + 109) / 64 + 2;
  std::vector<std::uint64_t> positive(size, 0), negative(size, 0);
  for (const Product& t : terms)
    add_shifted(t.negative ? negative : positive, t.magnitude, t.exponent - low);
  for (std::size_t i = size; i-- > 0;)
    if (positive[i] != negative[i]) return positive[i] > negative[i] ? 1 : -1;
  return 0;
}

}  // namespace

int orientation(const Coord& a, const Coord& b, const Coord& c) {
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
