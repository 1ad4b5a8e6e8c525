/*
 * Computes a 64-bit keyed hash of a byte string: the key halves seed four state words, the message
 * is absorbed eight bytes at a time, and closing rounds mix the state before it is folded into one
 * word.
 */
#include "store/rocks/siphash.h"

#include <bit>
#include <cstring>

namespace quarn::store::rocks {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// Built by shifts, so the hash does not depend on the host's byte order; `n` is at most 8.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view message) {
  State s{key0 ^ 0x736f6d6570736575ull, key1 ^ 0x646f72616e646f6dull,
          key0 ^ 0x6c7967656e657261ull, key1 ^ 0x7465646279746573ull};
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  std::size_t whole = message.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(bytes + i, 8));
  // Absorbed even when no bytes are left over: a 20-byte message puts bytes 16 to 19 in the low
  // half and its length, 20, in the top byte.
  std::uint64_t last = load_le(bytes + whole, message.size() - whole) |
                       (static_cast<std::uint64_t>(message.size() & 0xFF) << 56);
  s.absorb(last);
  s.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quarn::store::rocks
