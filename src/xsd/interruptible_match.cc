#include "xsd/interruptible_match.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

#include "util/cancel_flag.h"

namespace quarn::xsd {
namespace {

constexpr std::chrono::milliseconds WATCH_INTERVAL{5};

// What the helper thread owns: it may outlive the call that started it.
template <class T>
struct WatchedJob {
  std::string text;
  std::string pattern;
  RE2::Options options;
  absl::Mutex mutex;
  bool done ABSL_GUARDED_BY(mutex) = false;
  std::optional<T> result ABSL_GUARDED_BY(mutex);
};

// Runs `work(re, text)`: here when it is short or nothing can cancel it, otherwise on a helper
// thread over copies while this thread watches its cancel flag.
template <class T, class Work>
std::optional<T> run_watched(std::string_view text, const RE2& re, Work work) {
  util::CancelFlag* flag = util::current_cancel_flag();
  if (!flag || static_cast<double>(text.size()) * re.ProgramSize() < LONG_MATCH_COST) {
    return work(re, text);
  }
  auto job = std::make_shared<WatchedJob<T>>();
  job->text.assign(text);
  job->pattern = re.pattern();
  job->options = re.options();
  std::thread([job, work] {
    RE2 copy(job->pattern, job->options);
    T result = work(copy, job->text);
    absl::MutexLock lock(&job->mutex);
    job->result = std::move(result);
    job->done = true;
  }).detach();
  WatchedJob<T>& shared = *job;
  shared.mutex.Lock();
  // Between waits the flag is asked without the lock: its poll may take time.
  while (!shared.mutex.AwaitWithTimeout(absl::Condition(&shared.done),
                                        absl::FromChrono(WATCH_INTERVAL))) {
    shared.mutex.Unlock();
    bool stop = flag->cancelled();
    shared.mutex.Lock();
    if (stop && !shared.done) {
      shared.mutex.Unlock();
      return std::nullopt;
    }
  }
  std::optional<T> result = std::move(shared.result);
  shared.mutex.Unlock();
  return result;
}

}  // namespace

std::optional<bool> partial_match(std::string_view text, const RE2& re) {
  return run_watched<bool>(text, re, [](const RE2& pattern, std::string_view in) {
    return RE2::PartialMatch(in, pattern);
  });
}

std::optional<Replaced> global_replace(std::string_view text, const RE2& re,
                                       std::string_view rewrite) {
  return run_watched<Replaced>(
      text, re, [rewrite = std::string(rewrite)](const RE2& pattern, std::string_view in) {
        Replaced out{std::string(in), 0};
        out.matches = RE2::GlobalReplace(&out.text, pattern, rewrite);
        return out;
      });
}

}  // namespace quarn::xsd
