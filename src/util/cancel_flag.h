#pragma once
// CancelFlag: asks a running request to stop. Any thread may cancel(); the request's own loops
// count their steps with a CancelCheck and read the flag once every CHECK_INTERVAL steps, then
// stop with an error. A flag may carry a poll, run on the request's thread when the flag is
// read and at most once per poll interval, that answers whether to cancel (the Python module
// looks for a pending signal there).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace quarn::util {

class CancelFlag {
 public:
  static constexpr std::uint32_t CHECK_INTERVAL = 4096;
  using Poll = std::function<bool()>;

  CancelFlag() = default;
  CancelFlag(Poll poll, std::chrono::steady_clock::duration interval)
      : poll_(std::move(poll)), interval_(interval) {}
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;

  void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }

  // Whether the request should stop: the flag, or else the poll once its interval has passed
  // (a poll answering true sets the flag). Called by the request's thread only.
  bool cancelled();

 private:
  std::atomic<bool> cancelled_{false};
  Poll poll_;
  std::chrono::steady_clock::duration interval_{};
  std::chrono::steady_clock::time_point next_poll_{};
};

// A loop's step counter over an optional flag: step() is true once the flag says stop, read
// every CHECK_INTERVAL steps (the first time at the CHECK_INTERVAL-th).
class CancelCheck {
 public:
  explicit CancelCheck(CancelFlag* flag = nullptr) : flag_(flag) {}

  bool step() {
    if (++steps_ < CancelFlag::CHECK_INTERVAL) [[likely]] return false;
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
