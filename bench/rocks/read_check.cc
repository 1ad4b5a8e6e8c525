// What a read's room check costs on a heap fragmented into many small free chunks, as a
// request that ran out of memory leaves it, with the address space short of READ_MARGIN (the
// path that counts the heap's free chunks):
// - a walk of the heap (util::main_arena_free), which each check took before its count was
//   shared between threads and reused;
// - read_headroom() as the store calls it: once a millisecond on each of `threads` threads,
//   each call timed, for two seconds.
// Usage: read_check [free chunks (default 400000)] [threads (default 2)]
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "store/rocks/write_headroom.h"
#include "util/malloc_report.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t MIB = std::size_t{1} << 20;

double us_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t chunks = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400000;
  const std::size_t threads = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2;
  (void)quarn::store::rocks::read_headroom();  // the block cache is made before the limit

  std::atomic<bool> go{false};
  std::atomic<std::size_t> checks{0};
  std::atomic<std::size_t> roomy{0};
  std::vector<double> most(threads);
  std::vector<double> total(threads);
  std::vector<std::thread> checkers;
  // Started before the limit, which leaves no room for their stacks.
  for (std::size_t t = 0; t < threads; ++t) {
    checkers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto until = Clock::now() + std::chrono::seconds(2);
      while (Clock::now() < until) {
        const auto at = Clock::now();
        if (quarn::store::rocks::read_headroom()) roomy.fetch_add(1);
        const double took = us_since(at);
        total[t] += took;
        most[t] = std::max(most[t], took);
        checks.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(1100));
      }
    });
  }

  // Free chunks of 48 to 4,000 bytes, each between two chunks still in use.
  std::vector<void*> freed(chunks);
  std::vector<void*> pins(chunks);
  for (std::size_t i = 0; i < chunks; ++i) {
    freed[i] = std::malloc(48 + (i * 7919) % 4000);
    pins[i] = std::malloc(32);
  }
  for (void* chunk : freed) std::free(chunk);

  FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (!statm || std::fscanf(statm, "%lu", &pages) != 1) return 2;
  std::fclose(statm);
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * 4096 + 16 * MIB;  // short of READ_MARGIN
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;

  auto start = Clock::now();
  constexpr int WALKS = 20;
  const std::size_t piece = std::size_t{2} << 20;
  std::size_t free = 0;
  for (int i = 0; i < WALKS; ++i) quarn::util::main_arena_free({&piece, 1}, {&free, 1});
  std::printf("free chunks %zu: a walk of the heap %.0f us\n", chunks, us_since(start) / WALKS);

  go.store(true);
  for (std::thread& checker : checkers) checker.join();
  double sum = 0;
  for (double took : total) sum += took;
  std::printf("read checks on %zu threads: %zu (%zu with room), %.1f us each on average, "
              "%.0f us at most\n",
              threads, checks.load(), roomy.load(), sum / static_cast<double>(checks.load()),
              *std::max_element(most.begin(), most.end()));
  for (std::size_t i = 0; i < chunks; ++i) std::free(pins[i]);
  return 0;
}
