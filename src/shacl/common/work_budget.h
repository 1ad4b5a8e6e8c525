#pragma once
// WorkBudget: the work one validation may do, shared by the threads of the run: each takes
// units from it WORK_SHARE at a time, so that the threads do not meet at every unit spent. A
// run on one thread fails exactly where its budget runs out; on several, once their work
// together has passed it, less what the others took and have not spent yet.
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace quarn::shacl {

inline constexpr std::uint64_t WORK_SHARE = 1024;

class WorkBudget {
 public:
  explicit WorkBudget(std::uint64_t total) : total_(total), left_(total) {}
  // Takes up to `n` units; answers how many it took.
  std::uint64_t take(std::uint64_t n) {
    std::uint64_t left = left_.load(std::memory_order_relaxed);
    std::uint64_t taken = 0;
    do {
      taken = std::min(left, n);
    } while (taken > 0 &&
             !left_.compare_exchange_weak(left, left - taken, std::memory_order_relaxed));
    return taken;
  }
  std::uint64_t total() const { return total_; }

 private:
  const std::uint64_t total_;
  std::atomic<std::uint64_t> left_;
};

}  // namespace quarn::shacl
