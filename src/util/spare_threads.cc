#include "util/spare_threads.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace quarn::util {

std::size_t usable_cpus() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t spare_threads(std::size_t wanted) {
  std::vector<std::thread> started;
  std::promise<void> release;
  try {
    std::shared_future<void> released = release.get_future().share();
    started.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) started.emplace_back([released] { released.wait(); });
  } catch (...) {
    // The count so far: the threads that started.
  }
  release.set_value();
  for (std::thread& thread : started) thread.join();
  return started.size();
}

std::size_t address_space_left() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) return 0;
  std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return used >= limit.rlim_cur ? 0 : limit.rlim_cur - used;
}

std::size_t thread_address_space() {
  constexpr std::size_t ARENA = std::size_t{64} << 20;
  constexpr std::size_t DEFAULT_STACK = std::size_t{8} << 20;
  rlimit stack{};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) {
    return DEFAULT_STACK + ARENA;
  }
  return static_cast<std::size_t>(stack.rlim_cur) + ARENA;
}

bool room_for_threads(std::size_t threads, std::size_t margin) {
  const std::size_t left = address_space_left();
  if (left == SIZE_MAX) return true;
  return left >= margin && (left - margin) / thread_address_space() >= threads;
}

void share_malloc_arenas() {
  static std::atomic<bool> shared{false};
  rlimit limit{};
  if (shared.load() || ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return;
  }
  if (::mallopt(M_ARENA_MAX, 1) == 1) shared.store(true);
}

namespace {

// A process started under a limit shares its arenas from the first thread on.
[[maybe_unused]] const bool shared_at_load = (share_malloc_arenas(), true);

}  // namespace

}  // namespace quarn::util
