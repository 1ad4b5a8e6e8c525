#pragma once
// A fast non-cryptographic hash, seeded once per process from the operating system so that
// hash-flooding input cannot be prepared in advance.
#include <cstdint>
#include <string_view>

namespace quarn::util {

// The process-wide seed (drawn from the operating system on first use).
std::uint64_t process_hash_seed();

// Mixes a 64-bit value (ids, counters) into a well-spread hash.
inline std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

// Hash of a byte string with the process seed.
std::uint64_t hash_bytes(std::string_view bytes);
std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t seed);

// Hashes TermIds and other 64-bit keys in hash maps.
struct IdHash {
  std::size_t operator()(std::uint64_t id) const noexcept { return mix64(id); }
};

}  // namespace quarn::util
