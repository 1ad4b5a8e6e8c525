#include "xsd/interruptible_match.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

#include "util/cancel_flag.h"
#include "util/utf8.h"
#include "xsd/match_bound.h"

namespace quarn::xsd {
namespace {

constexpr std::chrono::milliseconds WATCH_INTERVAL{5};

bool long_match(std::string_view text, const RE2& re) {
  return static_cast<double>(text.size()) * re.ProgramSize() >= LONG_MATCH_COST;
}

// Text bytes times program size of one window: at RE2's slowest (simulating the program
// letter by letter) about 10 ms here, so that a flag read between two windows stops a match
// well within the 0.1 s a signal is answered in.
constexpr double WINDOW_COST = LONG_MATCH_COST / 8;

// The bytes by which one window moves on, for a pattern whose matches span at most `longest`
// bytes: each window (the step and the overlap) costs about WINDOW_COST. Nothing when the
// overlap alone would cost a good part of that.
std::optional<std::size_t> window_step(const RE2& re, std::uint64_t longest) {
  double program = std::max(1, re.ProgramSize());
  double step = WINDOW_COST / program;
  if (static_cast<double>(longest) * 4 > step) return std::nullopt;
  return static_cast<std::size_t>(step);
}

// The step of the windows, kept so that one window takes about WINDOW_TIME whatever the
// machine's load: halved after a slower window, doubled (up to four times the first) after a
// much quicker one.
class Pacer {
 public:
  static constexpr std::chrono::milliseconds WINDOW_TIME{20};

  explicit Pacer(std::size_t step) : step_(step), most_(4 * step) {}
  std::size_t step() const { return step_; }
  // Called after each window.
  void paced() {
    auto now = std::chrono::steady_clock::now();
    auto took = now - last_;
    last_ = now;
    if (took > WINDOW_TIME && step_ > 4096) step_ /= 2;
    if (took < WINDOW_TIME / 4 && step_ < most_) step_ *= 2;
  }

 private:
  std::size_t step_;
  std::size_t most_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Whether `re` matches in `text`, searched window by window; nothing once the calling thread's
// cancel flag says stop.
std::optional<bool> windowed_match(std::string_view text, const RE2& re, std::size_t step,
                                   std::uint64_t longest) {
  const std::size_t size = text.size();
  Pacer pacer(step);
  for (std::size_t start = 0;; start += pacer.step()) {
    std::size_t end =
        size - start <= pacer.step() + longest ? size : start + pacer.step() + longest;
    if (re.Match(text, start, end, RE2::UNANCHORED, nullptr, 0)) return true;
    if (end == size) return false;
    if (util::current_cancelled()) return std::nullopt;
    pacer.paced();
  }
}

// RE2::GlobalReplace, window by window: the leftmost match of a window that starts within its
// first `step` bytes is the leftmost match of the whole text from there, since every match
// that starts there ends inside the window.
std::optional<Replaced> windowed_replace(std::string_view text, const RE2& re,
                                         std::string_view rewrite, std::size_t step,
                                         std::uint64_t longest) {
  const int groups = 1 + RE2::MaxSubmatch(rewrite);
  if (groups > 1 + re.NumberOfCapturingGroups()) return Replaced{std::string(text), 0};
  std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups));
  const std::size_t size = text.size();
  std::string out;
  int count = 0;
  std::size_t at = 0;
  std::size_t last_end = std::string_view::npos;
  Pacer pacer(step);
  while (at <= size) {
    if (util::current_cancelled()) return std::nullopt;
    pacer.paced();
    step = pacer.step();
    std::size_t end = size - at <= step + longest ? size : at + step + longest;
    bool matched = re.Match(text, at, end, RE2::UNANCHORED, found.data(), groups);
    std::size_t start = matched ? static_cast<std::size_t>(found[0].data() - text.data()) : 0;
    if (!matched || (end < size && start >= at + step)) {
      if (end == size) break;
      out.append(text.substr(at, step));  // no match starts in the window's first step
      at += step;
      continue;
    }
    out.append(text.substr(at, start - at));
    if (start == last_end && found[0].empty()) {
      // No empty match right after the last one: one character goes over as it is.
      std::size_t next = at;
      if (at >= size || !util::decode_utf8(text, next)) next = at + 1;
      if (at < size) out.append(text.substr(at, next - at));
      at = next;
      continue;
    }
    re.Rewrite(&out, rewrite, found.data(), groups);
    at = start + found[0].size();
    last_end = at;
    ++count;
  }
  if (count == 0) return Replaced{std::string(text), 0};
  if (at < size) out.append(text.substr(at));
  return Replaced{std::move(out), count};
}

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

// Runs `work(re, text)` on a helper thread over copies while this thread watches its cancel
// flag (for a long match that has no windows).
template <class T, class Work>
std::optional<T> run_watched(std::string_view text, const RE2& re, util::CancelFlag& flag,
                             Work work) {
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
    bool stop = flag.cancelled();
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

bool whole_match(const RE2& re, std::string_view text) { return RE2::PartialMatch(text, re); }

Replaced whole_replace(const RE2& re, std::string_view text, const std::string& rewrite) {
  Replaced out{std::string(text), 0};
  out.matches = RE2::GlobalReplace(&out.text, re, rewrite);
  return out;
}

// Whether the existence core of `re` matches in `text`, window by window: nothing in the outer
// optional when the core has no windows, nothing in the inner one when the flag said stop.
std::optional<std::optional<bool>> core_match(std::string_view text, const RE2& re) {
  auto core = existence_core(re.pattern());
  if (!core) return std::nullopt;
  std::optional<RE2> compiled;
  if (core->pattern != re.pattern()) {
    compiled.emplace(core->pattern, re.options());
    if (!compiled->ok()) return std::nullopt;
  }
  const RE2& searched = compiled ? *compiled : re;
  auto step = window_step(searched, core->longest);
  if (!step) return std::nullopt;
  return windowed_match(text, searched, *step, core->longest);
}

}  // namespace

std::optional<bool> partial_match(std::string_view text, const RE2& re) {
  util::CancelFlag* flag = util::current_cancel_flag();
  if (!flag || !long_match(text, re)) return whole_match(re, text);
  if (auto found = core_match(text, re)) return *found;
  return run_watched<bool>(text, re, *flag, whole_match);
}

std::optional<Replaced> global_replace(std::string_view text, const RE2& re,
                                       std::string_view rewrite) {
  util::CancelFlag* flag = util::current_cancel_flag();
  std::string written(rewrite);
  if (!flag || !long_match(text, re)) return whole_replace(re, text, written);
  if (auto longest = longest_match(re.pattern())) {
    if (auto step = window_step(re, *longest)) {
      return windowed_replace(text, re, rewrite, *step, *longest);
    }
  }
  // A pattern whose matches have no bound: when not even its core matches, nothing is
  // replaced, and the answer needs no long run.
  if (auto found = core_match(text, re)) {
    if (!*found) return std::nullopt;
    if (!**found) return Replaced{std::string(text), 0};
  }
  return run_watched<Replaced>(text, re, *flag,
                               [written](const RE2& pattern, std::string_view in) {
                                 return whole_replace(pattern, in, written);
                               });
}

}  // namespace quarn::xsd
