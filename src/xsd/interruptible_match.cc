#include "xsd/interruptible_match.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/cancel_flag.h"

namespace quarn::xsd {
namespace {

// What the helper thread owns: it may outlive the call that started it.
struct MatchJob {
  std::string text;
  std::string pattern;
  RE2::Options options;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool matched = false;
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
    std::lock_guard lock(job->mutex);
    job->matched = matched;
    job->done = true;
    job->finished.notify_one();
  }).detach();
  std::unique_lock lock(job->mutex);
  while (!job->finished.wait_for(lock, WATCH_INTERVAL, [&] { return job->done; })) {
    lock.unlock();
    bool stop = flag->cancelled();
    lock.lock();
    if (stop && !job->done) return std::nullopt;
  }
  return job->matched;
}

}  // namespace quarn::xsd
