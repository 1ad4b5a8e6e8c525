#include "util/cancel_flag.h"

namespace quarn::util {

bool CancelFlag::cancelled() {
  if (cancelled_.load(std::memory_order_relaxed)) return true;
  if (!poll_) return false;
  auto now = std::chrono::steady_clock::now();
  if (now < next_poll_) return false;
  next_poll_ = now + interval_;
  if (!poll_()) return false;
  cancel();
  return true;
}

}  // namespace quarn::util
