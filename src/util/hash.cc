#include "util/hash.h"

#include <cstring>

#include "util/random.h"

namespace quarn::util {

std::uint64_t process_hash_seed() {
  static const std::uint64_t seed = os_random_u64();
  return seed;
}

std::uint64_t hash_bytes(std::string_view bytes) { return hash_bytes(bytes, process_hash_seed()); }

std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t seed) {
  // Eight bytes at a time, each word folded in with a multiply-mix; the tail is padded.
  const std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = seed ^ (bytes.size() * k);
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix64(h ^ (w * k)) + k;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = mix64(h ^ (w * k) ^ n);
  }
  return mix64(h);
}

}  // namespace quarn::util
