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

// What the helper thread owns: it may outlive the call that started it.
struct MatchJob {
  std::string text;
  std::string pattern;
  RE2::Options options;
  absl::Mutex mutex;
  bool done ABSL_GUARDED_BY(mutex) = false;
  bool matched ABSL_GUARDED_BY(mutex) = false;
};

constexpr std::chrono::milliseconds WATCH_INTERVAL{5};

}  // namespace

std::optional<bool> partial_match(std::string_view text, const RE2& re) {
  util::CancelFlag* flag = util::current_cancel_flag();
  if (!flag || static_cast<double>(text.size()) * re.ProgramSize() < LONG_MATCH_COST) {
    return RE2::PartialMatch(text, re);
  }
  auto job = std::make_shared<MatchJob>();
  job->text.assign(text);
  job->pattern = re.pattern();
  job->options = re.options();
  std::thread([job] {
    RE2 copy(job->pattern, job->options);
    bool matched = copy.ok() && RE2::PartialMatch(job->text, copy);
    absl::MutexLock lock(&job->mutex);
    job->matched = matched;
    job->done = true;
  }).detach();
  MatchJob& shared = *job;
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
  bool matched = shared.matched;
  shared.mutex.Unlock();
  return matched;
}

}  // namespace quarn::xsd
