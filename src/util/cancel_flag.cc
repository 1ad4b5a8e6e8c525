#include "util/cancel_flag.h"

#include <pthread.h>

#include <thread>

#include <absl/synchronization/mutex.h>

#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::util {
namespace {

// Flags with a poll made by this thread and still alive.
thread_local std::uint64_t ticking_flags_here = 0;

// The process-wide ticker: one thread that advances tick_epoch every TICK while at least one
// flag with a poll exists, and sleeps otherwise. Never destroyed, so that a flag made during
// the process's exit still finds it.
//
// A child made by fork() has no ticker thread, and the parent's ticker may hold its lock at
// the fork: the child takes a new ticker of its own (the old one is left as it is), which
// counts the flags of the one thread the child has and starts its thread on first need.
class Ticker {
 public:
  static Ticker& instance() {
    static const bool registered = [] {
      current = new Ticker(0);
      return pthread_atfork(nullptr, nullptr, [] { current = new Ticker(ticking_flags_here); }) == 0;
    }();
    (void)registered;
    return *current;
  }

  void acquire() {
    ++ticking_flags_here;
    absl::MutexLock lock(&mutex_);
    ++users_;
    if (!started_ && room_for_threads(1)) {
      // A thread the system refuses (a limit on threads or on the address space), or that the
      // address space has no room for, is asked for again by the next flag; meanwhile flags
      // are read every CHECK_INTERVAL steps only.
      try {
        start_thread([this] { run(); }).detach();
        started_ = true;
      } catch (const std::exception&) {
      }
    }
  }

  void release() {
    --ticking_flags_here;
    absl::MutexLock lock(&mutex_);
    --users_;
  }

 private:
  explicit Ticker(std::uint64_t users) : users_(users) {}

  inline static Ticker* current = nullptr;

  // Sleeps on the mutex until a flag with a poll exists (the Await wakes it when users_ turns
  // positive), then ticks once and looks again.
  [[noreturn]] void run() {
    for (;;) {
      {
        absl::MutexLock lock(&mutex_);
        mutex_.Await(absl::Condition(this, &Ticker::has_users));
      }
      std::this_thread::sleep_for(CancelFlag::TICK);
      tick_epoch.fetch_add(1, std::memory_order_relaxed);
    }
  }

  bool has_users() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return users_ > 0; }

  absl::Mutex mutex_;
  std::uint64_t users_ ABSL_GUARDED_BY(mutex_) = 0;
  bool started_ ABSL_GUARDED_BY(mutex_) = false;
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
