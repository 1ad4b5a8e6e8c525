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

constexpr std::chrono::milliseconds WATCH_INTERVAL{5};

// Runs `work(re, text)`: here when it is short or nothing can cancel it, otherwise on a helper
// thread over copies while this thread watches its cancel flag. The helper owns what it reads,
// as it may outlive the call.
template <class T, class Work>
std::optional<T> run_watched(std::string_view text, const RE2& re, Work work) {
  util::CancelFlag* flag = util::current_cancel_flag();
  if (!flag || static_cast<double>(text.size()) * re.ProgramSize() < LONG_MATCH_COST) {
    return work(re, text);
  }
  struct Job {
    std::string text;
    std::string pattern;
    RE2::Options options;
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<T> result;
  };
  auto job = std::make_shared<Job>();
  job->text.assign(text);
  job->pattern = re.pattern();
  job->options = re.options();
  std::thread([job, work] {
    RE2 copy(job->pattern, job->options);
    T result = work(copy, job->text);
    std::lock_guard lock(job->mutex);
    job->result = std::move(result);
    job->finished.notify_one();
  }).detach();
  std::unique_lock lock(job->mutex);
  auto done = [&] { return job->result.has_value(); };
  while (!job->finished.wait_for(lock, WATCH_INTERVAL, done)) {
    lock.unlock();
    bool stop = flag->cancelled();
    lock.lock();
    if (stop && !done()) return std::nullopt;
  }
  return std::move(job->result);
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
