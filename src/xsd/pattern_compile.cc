#include "xsd/pattern_compile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "util/cancel_flag.h"
#include "util/thread_start.h"
#include "xsd/regex_syntax.h"

namespace quarn::xsd {
namespace {

// Below this length, a pattern compiles in about a millisecond (but for long runs of Unicode
// classes).
constexpr double QUICK_LENGTH = 256;

// The length of the pattern with each counted repetition written out (x{3} as xxx, as RE2 lays
// it out), or QUICK_LENGTH when it is that long or more or not read here.
double written_out_length(std::string_view pattern) {
  std::vector<double> groups{0};  // the length of each group open, the whole pattern first
  double last = 0;                // of the last piece, which a repetition repeats
  for (std::size_t at = 0; at < pattern.size();) {
    if (groups.front() >= QUICK_LENGTH) return QUICK_LENGTH;
    const char c = pattern[at];
    if (c == '{') {
      std::size_t end = at;
      if (auto bounds = repetition_bounds(pattern, end)) {
        const double times = std::max({bounds->first, bounds->second, 1});
        groups.back() += last * (times - 1) + double(end - at);
        last *= times;
        at = end;
        continue;
      }
    }
    if (c == '(') {
      groups.push_back(1);
      ++at;
      continue;
    }
    if (c == ')' && groups.size() > 1) {
      last = groups.back() + 1;
      groups.pop_back();
      groups.back() += last;
      ++at;
      continue;
    }
    std::size_t end = c == '[' ? class_end(pattern, at) : c == '\\' ? escape_end(pattern, at)
                                                                    : at + 1;
    if (end == std::string_view::npos) return QUICK_LENGTH;
    last = double(end - at);
    groups.back() += last;
    at = end;
  }
  double length = 0;
  for (double group : groups) length += group;
  return std::min(length, QUICK_LENGTH);
}

// Patterns that compile in about a millisecond whatever they hold: short, their counted
// repetitions written out.
bool quick_to_compile(const std::string& pattern) {
  return pattern.size() < QUICK_LENGTH && written_out_length(pattern) < QUICK_LENGTH;
}

// What the waiting request and the compiling helper share; the last of the two to let go of it
// frees it (and the compiled pattern, when the request stopped waiting).
struct Compilation {
  std::string pattern;
  RE2::Options options;
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  bool out_of_memory = false;  // the compile ran out of memory
  std::unique_ptr<RE2> compiled;
};

// How often the waiting request reads its flag (which itself polls for signals at its own pace).
constexpr std::chrono::milliseconds WAIT_STEP{5};

}  // namespace

std::optional<std::unique_ptr<RE2>> compile_cancellable(std::string pattern,
                                                        const RE2::Options& options,
                                                        int known_size) {
  util::CancelFlag* flag = util::current_cancel_flag();
  const bool known_quick = known_size >= 0 && known_size < QUICK_PROGRAM;
  if (!flag || !flag->ticking() || known_quick || quick_to_compile(pattern)) {
    if (flag && flag->is_set()) return std::nullopt;
    return std::make_unique<RE2>(pattern, options);
  }
  if (flag->cancelled()) return std::nullopt;
  auto shared = std::make_shared<Compilation>();
  shared->pattern = std::move(pattern);
  shared->options = options;
  try {
    util::start_thread([shared] {
      std::unique_ptr<RE2> compiled;
      bool out_of_memory = false;
      try {
        compiled = std::make_unique<RE2>(shared->pattern, shared->options);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
      std::lock_guard lock(shared->mutex);
      shared->compiled = std::move(compiled);
      shared->out_of_memory = out_of_memory;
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
  if (shared->out_of_memory) throw std::bad_alloc();
  return std::move(shared->compiled);
}

}  // namespace quarn::xsd
