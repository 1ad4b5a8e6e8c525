#include "xsd/pattern_compile.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/cancel_flag.h"

namespace quarn::xsd {
namespace {

// Patterns that compile in well under a millisecond whatever they hold: short, and without a
// counted repetition (x{n}, which RE2 lays out n times).
bool quick_to_compile(const std::string& pattern) {
  return pattern.size() < 256 && pattern.find('{') == std::string::npos;
}

// What the waiting request and the compiling helper share; the last of the two to let go of it
// frees it (and the compiled pattern, when the request stopped waiting).
struct Compilation {
  std::string pattern;
  RE2::Options options;
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  std::unique_ptr<RE2> compiled;
};

// How often the waiting request reads its flag (which itself polls for signals at its own pace).
constexpr std::chrono::milliseconds WAIT_STEP{5};

}  // namespace

std::optional<std::unique_ptr<RE2>> compile_cancellable(std::string pattern,
                                                        const RE2::Options& options) {
  util::CancelFlag* flag = util::current_cancel_flag();
  if (!flag || !flag->ticking() || quick_to_compile(pattern)) {
    if (flag && flag->is_set()) return std::nullopt;
    return std::make_unique<RE2>(pattern, options);
  }
  if (flag->cancelled()) return std::nullopt;
  auto shared = std::make_shared<Compilation>();
  shared->pattern = std::move(pattern);
  shared->options = options;
  try {
    std::thread([shared] {
      auto compiled = std::make_unique<RE2>(shared->pattern, shared->options);
      std::lock_guard lock(shared->mutex);
      shared->compiled = std::move(compiled);
      shared->done = true;
      shared->done_signal.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had (a process at its limit of threads): the compile runs here.
    return std::make_unique<RE2>(shared->pattern, options);
  }
  std::unique_lock lock(shared->mutex);
  while (!shared->done_signal.wait_for(lock, WAIT_STEP, [&] { return shared->done; })) {
    lock.unlock();
    if (util::current_cancelled()) return std::nullopt;
    lock.lock();
  }
  return std::move(shared->compiled);
}

}  // namespace quarn::xsd
