#pragma once
// CallClock: when the store call running on this thread began. Work that a call may do now or
// leave to a thread of its own (a cache's large read) weighs its cost against what the call
// has already spent: done by a call that has run at least as long, it at most doubles that
// call's time. A thread that runs no call (a worker, a cache's own thread) has no clock.
#include <chrono>
#include <optional>

namespace quarn::util {

class CallClock {
 public:
  // Starts the thread's clock unless a call on it is already timed (a nested call counts
  // from the outer one's start).
  CallClock() noexcept;
  ~CallClock();
  CallClock(const CallClock&) = delete;
  CallClock& operator=(const CallClock&) = delete;

 private:
  bool started_ = false;
};

// How long the call on this thread has run; nothing when none is timed.
std::optional<std::chrono::steady_clock::duration> call_elapsed() noexcept;

}  // namespace quarn::util
