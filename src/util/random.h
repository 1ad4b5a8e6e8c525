#pragma once
// Random numbers seeded from the operating system: never a fixed seed.
#include <cstdint>

namespace quarn::util {

// 64 bits straight from the operating system's random source (getrandom).
std::uint64_t os_random_u64();

// A fast generator (xoshiro256**) seeded from the operating system when it is first drawn
// from: one is made for every request, and most draw nothing (the seed is a system call).
class Random {
 public:
  Random() = default;
  std::uint64_t next_u64();
  // A double uniformly in [0, 1).
  double next_double();

 private:
  void seed();

  bool seeded_ = false;
  std::uint64_t s_[4];
};

}  // namespace quarn::util
