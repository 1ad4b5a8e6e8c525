#include "util/cancel_flag.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quarn::util {
namespace {

// The process-wide ticker: one thread that advances tick_epoch every TICK while at least one
// flag with a poll exists, and sleeps otherwise. Never destroyed, so that a flag made during
// the process's exit still finds it.
class Ticker {
 public:
  static Ticker& instance() {
    static Ticker* ticker = new Ticker();
    return *ticker;
  }

  void acquire() {
    std::lock_guard lock(mutex_);
    if (users_++ == 0) wake_.notify_one();
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
  }

  void release() {
    std::lock_guard lock(mutex_);
    --users_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return users_ > 0; });
      lock.unlock();
      std::this_thread::sleep_for(CancelFlag::TICK);
      tick_epoch.fetch_add(1, std::memory_order_relaxed);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t users_ = 0;
  bool started_ = false;
};

thread_local CancelFlag* current_flag = nullptr;

}  // namespace

CancelFlag::CancelFlag(Poll poll, std::chrono::steady_clock::duration interval, bool ticking)
    : poll_(std::move(poll)), interval_(interval), ticking_(ticking) {
  if (ticking_) Ticker::instance().acquire();
}

CancelFlag::~CancelFlag() {
  if (ticking_) Ticker::instance().release();
}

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

CancelFlag* current_cancel_flag() noexcept { return current_flag; }

CurrentCancelFlag::CurrentCancelFlag(CancelFlag* flag) : previous_(current_flag) {
  current_flag = flag;
}

CurrentCancelFlag::~CurrentCancelFlag() { current_flag = previous_; }

}  // namespace quarn::util
