/*
 * Hashes a row into two 64-bit values, spreads them over seven bit positions and sets or tests
 * those bits in an anonymously mapped array. Inserting and probing share the same hash and
 * position functions, so an inserted row always probes true afterwards. No bit is ever cleared
 * here, and bits set by other rows can make a row that was not inserted probe true as well.
 */
#include "store/rocks/bulk/seen_filter.h"

#include <sys/mman.h>

#include <new>

namespace quarn::store::rocks::bulk {
namespace {

using u128 = unsigned __int128;

std::uint64_t mix(std::uint64_t x, std::uint64_t y) {
  u128 product = static_cast<u128>(x) * y;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Assembles eight bytes lowest first, so the value is the same on every host byte order and needs
// no alignment. The caller must ensure that i + 8 does not exceed the length.
std::uint64_t word(std::string_view b, std::size_t i) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[i + k]);
  return v;
}

std::uint64_t half(std::string_view b, std::size_t i) {
  std::uint64_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[i + k]);
  return v;
}

std::uint64_t byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

}  // namespace

SeenHash seen_hash(std::string_view b) {
  const std::size_t n = b.size();
  std::uint64_t a = 0x243F6A8885A308D3ull;
  std::uint64_t c = 0x13198A2E03707344ull;
  // Short rows are covered by two reads that may overlap: 11 bytes use the words at 0 and 3, 5
  // bytes the halves at 0 and 1. An empty row reads nothing.
  if (n <= 16) {
    if (n >= 8) {
      a ^= word(b, 0);
      c ^= word(b, n - 8);
    } else if (n >= 4) {
      a ^= half(b, 0);
      c ^= half(b, n - 4);
    } else if (n >= 1) {
      a ^= byte(b, 0);
      c ^= byte(b, n - 1) * 256 + byte(b, n / 2);
    }
  } else {
    // Stops short of the last 16 bytes, which the tail reads take from the end. For 40 bytes the
    // loop runs at 0 and 16, and the tail covers 24 to 39.
    for (std::size_t p = 0; p < n - 16; p += 16) {
      std::uint64_t t = mix(a ^ word(b, p), 0xA4093822299F31D0ull ^ word(b, p + 8));
      a = c;
      c = t;
    }
    a ^= word(b, n - 16);
    c ^= word(b, n - 8);
  }
  // The length separates rows whose reads agree: "a" and "aa" leave the same a and c.
  std::uint64_t v = mix(a, c) ^ static_cast<std::uint64_t>(n);
  std::uint64_t h1 = rotl(v * 0xF1357AEA2E62A9C5ull, 26);
  std::uint64_t x = h1 + 0x9E3779B97F4A7C15ull;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  // The low bit is forced on so that the step between probes is never zero.
  return {h1, x | 1};
}

std::array<std::uint64_t, SEEN_PROBES> seen_positions(SeenHash hash, std::uint64_t bits) {
  std::array<std::uint64_t, SEEN_PROBES> positions;
  for (int i = 0; i < SEEN_PROBES; ++i) {
    std::uint64_t h = hash.h1 + static_cast<std::uint64_t>(i) * hash.h2;
    // Scales h to the range by taking the high half of the product, which stays below bits without
    // a division: with 128 bits, an h of 2^63 gives position 64.
    positions[i] = static_cast<std::uint64_t>((static_cast<u128>(h) * bits) >> 64);
  }
  return positions;
}

void SeenFilter::Unmap::operator()(std::uint64_t* p) const { munmap(p, bytes); }

// Zero words become one. The pointer starts null with its deleter already holding the size, so a
// failed mapping throws with nothing to unmap.
SeenFilter::SeenFilter(std::uint64_t words)
    : words_(nullptr, Unmap{8 * (words ? words : 1)}), bits_(64 * (words ? words : 1)) {
  std::size_t bytes = words_.get_deleter().bytes;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  madvise(mapped, bytes, MADV_HUGEPAGE);
  words_.reset(static_cast<std::uint64_t*>(mapped));
}

bool SeenFilter::probe(std::string_view row) const {
  SeenHash hash = seen_hash(row);
  for (std::uint64_t position : seen_positions(hash, bits_)) {
    if (!bit(position)) return false;
  }
  return true;
}

void SeenFilter::insert(std::string_view row) {
  for (std::uint64_t position : seen_positions(seen_hash(row), bits_)) {
    // The upper part selects the word and the low six bits the bit in it: position 130 is bit 2 of
    // word 2.
    words_[position >> 6] |= std::uint64_t{1} << (position & 63);
  }
  ++count_;
}

}  // namespace quarn::store::rocks::bulk
