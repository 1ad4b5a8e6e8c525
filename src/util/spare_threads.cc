#include "util/spare_threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace quarn::util
