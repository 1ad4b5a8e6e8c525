/*
 * The first draw seeds four words of state from the kernel; later numbers come from that state
 * alone.
 */
#include "util/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "util/error.h"

namespace quarn::util {

std::uint64_t os_random_u64() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so each call resumes at got.
  while (got < sizeof value) {
    ssize_t n = getrandom(out + got, sizeof value - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      invariant_failure("the operating system's random source failed");
    }
    got += static_cast<std::size_t>(n);
  }
  return value;
}

namespace {
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// splitmix64 spreads one seed over the four words of state.
std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

void Random::seed() {
  std::uint64_t seed = os_random_u64();
  // Successive inputs differ and the mixing is one-to-one, so at most one word is zero; an
  // all-zero state would yield zeros forever.
  for (auto& word : s_) word = splitmix(seed);
  seeded_ = true;
}

std::uint64_t Random::next_u64() {
  if (!seeded_) [[unlikely]] seed();
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// The top 53 bits convert exactly, so the largest result is 1 - 2^-53, never 1.
double Random::next_double() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

}  // namespace quarn::util
