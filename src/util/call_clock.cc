/*
 * Times the outermost call on each thread.
 */
#include "util/call_clock.h"

namespace quarn::util {
namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> call_start;

}  // namespace

CallClock::CallClock() noexcept {
  if (call_start) return;
  call_start = std::chrono::steady_clock::now();
  started_ = true;
}

CallClock::~CallClock() {
  // Only the clock that set the time clears it; otherwise a nested one would end the outer call's
  // timing early.
  if (started_) call_start.reset();
}

std::optional<std::chrono::steady_clock::duration> call_elapsed() noexcept {
  if (!call_start) return std::nullopt;
  return std::chrono::steady_clock::now() - *call_start;
}

}  // namespace quarn::util
