#pragma once
// CancelFlag: asks a running request to stop. Any thread may cancel(); the request's own loops
// count their steps with a CancelCheck and read the flag once every CHECK_INTERVAL steps, then
// stop with an error. A flag may carry a poll, run on the request's thread when the flag is
// read and at most once per poll interval, that answers whether to cancel (the Python module
// looks for a pending signal there). While a flag with a poll exists, a process-wide ticker
// advances an epoch every TICK; a check also reads the flag at the first step after each tick,
// so that a few slow steps cannot hide a signal for 4096 steps.
//
// A request's thread may make its flag the thread's current one (CurrentCancelFlag), for work
// that is handed no flag: a long geometry operation, a long regular-expression match, the
// phases of a bulk load.
//
// Without a ticker thread (the system refused it) a check reads the flag every CHECK_INTERVAL
// steps only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace quarn::util {

// Advanced by the ticker every TICK while a flag with a poll exists.
inline std::atomic<std::uint64_t> tick_epoch{0};

class CancelFlag {
 public:
  static constexpr std::uint32_t CHECK_INTERVAL = 4096;
  static constexpr std::chrono::milliseconds TICK{10};
  using Poll = std::function<bool()>;

  CancelFlag() = default;
  // With `ticking`, checks also read the flag after each tick (see above); without, only every
  // CHECK_INTERVAL steps, so that the number of reads follows the steps alone.
  CancelFlag(Poll poll, std::chrono::steady_clock::duration interval, bool ticking = true);
  ~CancelFlag();
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;

  void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  bool ticking() const noexcept { return ticking_; }
  // Whether the flag is set, without a poll: any thread may ask.
  bool is_set() const noexcept { return cancelled_.load(std::memory_order_relaxed); }
  // Whether the flag should be read now: a tick has passed since this was last asked. Cheap
  // enough for every step. Called by the request's thread only.
  bool due() noexcept {
    if (!ticking_) return false;
    std::uint64_t epoch = tick_epoch.load(std::memory_order_relaxed);
    if (epoch == seen_epoch_) return false;
    seen_epoch_ = epoch;
    return true;
  }

  // Whether the request should stop: the flag, or else the poll once its interval has passed
  // (a poll answering true sets the flag). Called by the request's thread only.
  bool cancelled();

 private:
  std::atomic<bool> cancelled_{false};
  Poll poll_;
  std::chrono::steady_clock::duration interval_{};
  std::chrono::steady_clock::time_point next_poll_{};
  std::uint64_t seen_epoch_ = tick_epoch.load(std::memory_order_relaxed);
  bool ticking_ = false;
};

// The calling thread's current flag, or null.
CancelFlag* current_cancel_flag() noexcept;

// Makes a flag the calling thread's current one for the guard's life.
class CurrentCancelFlag {
 public:
  explicit CurrentCancelFlag(CancelFlag* flag);
  ~CurrentCancelFlag();
  CurrentCancelFlag(const CurrentCancelFlag&) = delete;
  CurrentCancelFlag& operator=(const CurrentCancelFlag&) = delete;

 private:
  CancelFlag* previous_;
};

// Whether the calling thread's current flag is set (no poll).
inline bool current_cancel_flag_set() {
  CancelFlag* flag = current_cancel_flag();
  return flag && flag->is_set();
}

// Whether the calling thread's current flag says stop, polling it once a tick has passed:
// cheap enough for the inner loops of a long operation.
inline bool current_cancelled() {
  CancelFlag* flag = current_cancel_flag();
  return flag && (flag->is_set() || (flag->due() && flag->cancelled()));
}

// A loop's step counter over an optional flag: step() is true once the flag says stop, read
// every CHECK_INTERVAL steps (the first time at the CHECK_INTERVAL-th) and at the first step
// after each tick.
class CancelCheck {
 public:
  explicit CancelCheck(CancelFlag* flag = nullptr) : flag_(flag) {}

  bool step() {
    if (++steps_ < CancelFlag::CHECK_INTERVAL && !(flag_ && flag_->due())) [[likely]] {
      return false;
    }
    steps_ = 0;
    return stopped_ = flag_ && flag_->cancelled();
  }
  // A step as step(), but true at every call once a step has found the flag set: loops that
  // cannot fail leave early on it, and their callers then see stopped() and fail.
  bool stop_step() { return stopped_ || step(); }
  // Whether a step found the flag set.
  bool stopped() const { return stopped_; }
  // Reads the flag now (before a commit, say).
  bool now() { return flag_ && flag_->cancelled(); }
  CancelFlag* flag() const { return flag_; }

 private:
  CancelFlag* flag_;
  std::uint32_t steps_ = 0;
  bool stopped_ = false;
};

}  // namespace quarn::util
