#include "util/spare_threads.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <absl/base/const_init.h>
#include <absl/synchronization/mutex.h>

#include "util/malloc_report.h"
#include "util/thread_start.h"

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
    for (std::size_t i = 0; i < wanted; ++i) {
      started.push_back(start_thread([released] { released.wait(); }));
    }
  } catch (...) {
    // The count so far: the threads that started (with their thread-local storage, which the
    // threads counted for will take too).
  }
  release.set_value();
  for (std::thread& thread : started) thread.join();
  return started.size();
}

namespace {

// The first number of a small file under /proc (read with plain system calls: the reads run
// before requests' steps, often), or nullopt when it cannot be read.
std::optional<std::size_t> leading_number(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[64];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  std::size_t number = 0;
  if (got <= 0 || std::from_chars(text, text + got, number).ec != std::errc{}) return std::nullopt;
  return number;
}

}  // namespace

std::size_t address_space_left() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // The program's size, the first count of statm, is what the limit is checked against.
  const std::optional<std::size_t> pages = leading_number("/proc/self/statm");
  if (!pages) return 0;
  const std::size_t used = *pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return used >= limit.rlim_cur ? 0 : limit.rlim_cur - used;
}

std::size_t thread_stack_size() {
  constexpr std::size_t DEFAULT_STACK = std::size_t{8} << 20;
  rlimit stack{};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) {
    return DEFAULT_STACK;
  }
  return std::max(static_cast<std::size_t>(stack.rlim_cur),
                  static_cast<std::size_t>(PTHREAD_STACK_MIN));
}

std::size_t thread_address_space() {
  constexpr std::size_t ARENA = std::size_t{64} << 20;
  return thread_stack_size() + ARENA;
}

bool room_for_threads(std::size_t threads, std::size_t margin) {
  const std::size_t left = address_space_left();
  if (left == SIZE_MAX) return true;
  // A thread that may take an arena of its own may leave it behind, for good.
  if (!share_malloc_arenas()) return threads == 0 && left >= margin;
  return left >= margin && (left - margin) / thread_address_space() >= threads;
}

namespace {

// How many arenas malloc may make before it fixes its limit on them (its `arena_test`, eight
// on a 64-bit system): M_ARENA_MAX takes effect while it has made no more.
constexpr std::size_t ARENAS_BEFORE_LIMIT_FIXED = 8;

}  // namespace

bool share_malloc_arenas() {
  // Decided once, under a limit: malloc keeps the arena limit it was given, or fixed itself.
  static std::atomic<int> decided{0};  // 1 shared, -1 not
  if (const int known = decided.load(); known != 0) return known > 0;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  static absl::Mutex mutex(absl::kConstInit);
  absl::MutexLock lock(&mutex);
  if (decided.load() == 0) {
    const bool shared =
        malloc_arenas() <= ARENAS_BEFORE_LIMIT_FIXED && ::mallopt(M_ARENA_MAX, 1) == 1;
    decided.store(shared ? 1 : -1);
  }
  return decided.load() > 0;
}

namespace {

// A process started under a limit shares its arenas from the first thread on.
[[maybe_unused]] const bool shared_at_load = (share_malloc_arenas(), true);

}  // namespace

}  // namespace quarn::util
