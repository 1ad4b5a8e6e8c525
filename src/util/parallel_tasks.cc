#include "util/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

#include "util/exception_state.h"
#include "util/stack_thread.h"

namespace quarn::util {
namespace {

// How often the calling thread, waiting for the others, runs the request's poll.
constexpr absl::Duration WAIT_SLICE = absl::Milliseconds(5);

class TaskRun {
 public:
  TaskRun(std::size_t count, CancelFlag* cancel,
          const std::function<bool(std::size_t, TaskSlot)>& body)
      : count_(count), cancel_(cancel), body_(body), exceptions_(count) {}

  // Takes tasks in their order until none is left, one has failed before the next, or the
  // request is cancelled. The calling thread (worker 0) polls the request's flag through its
  // own when that ticks, in its tasks' checks and before each task after a tick (tasks whose
  // loops take no steps of their own are then still seen between them); a flag that does not
  // tick is read only once the tasks are done, so that the number of its reads does not
  // depend on how the threads shared the tasks.
  void work(std::size_t worker) {
    auto poll = [this, worker] {
      if (!cancel_) return false;
      return worker == 0 && cancel_->ticking() ? cancel_->cancelled() : cancel_->is_set();
    };
    CancelFlag own(poll, std::chrono::steady_clock::duration::zero(),
                   cancel_ != nullptr && cancel_->ticking());
    CurrentCancelFlag current(&own);
    TaskSlot slot{worker, &own};
    for (;;) {
      if (cancel_ && (cancel_->is_set() || (own.due() && own.cancelled()))) {
        stopped_.store(true, std::memory_order_relaxed);
        return;
      }
      std::size_t task = next_.fetch_add(1, std::memory_order_relaxed);
      if (task >= count_ || task > first_failed_.load(std::memory_order_acquire)) return;
      bool done = false;
      try {
        done = body_(task, slot);
      } catch (...) {
        exceptions_[task] = std::current_exception();
      }
      if (!done) note_failure(task);
    }
  }

  // The body of a started thread.
  void serve(std::size_t worker) {
    take_exception_state();  // a task may run out of memory
    work(worker);
    absl::MutexLock lock(&mutex_);
    --running_;
  }

  void add_running() {
    absl::MutexLock lock(&mutex_);
    ++running_;
  }
  void drop_running() {
    absl::MutexLock lock(&mutex_);
    --running_;
  }

  // Waits until every started thread is out of its loop, polling the request's flag.
  void wait_for_threads() {
    absl::MutexLock lock(&mutex_);
    while (!mutex_.AwaitWithTimeout(absl::Condition(this, &TaskRun::all_done), WAIT_SLICE)) {
      if (!cancel_ || !cancel_->ticking() || cancel_->is_set()) continue;
      mutex_.Unlock();
      (void)cancel_->cancelled();
      mutex_.Lock();
    }
  }

  // Rethrows the exception of the first failed task, if that is how it failed.
  void rethrow_first() const {
    std::size_t first = first_failed_.load(std::memory_order_acquire);
    if (first < count_ && exceptions_[first]) std::rethrow_exception(exceptions_[first]);
  }

  // Whether the request was cancelled: read once more now, on the calling thread.
  bool cancelled() const { return stopped_.load(std::memory_order_relaxed) || (cancel_ && cancel_->cancelled()); }

 private:
  void note_failure(std::size_t task) {
    std::size_t seen = first_failed_.load(std::memory_order_relaxed);
    while (task < seen &&
           !first_failed_.compare_exchange_weak(seen, task, std::memory_order_acq_rel)) {
    }
  }

  bool all_done() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return running_ == 0; }

  const std::size_t count_;
  CancelFlag* const cancel_;
  const std::function<bool(std::size_t, TaskSlot)>& body_;
  // By task, each written by the thread that ran the task and read once all are joined.
  std::vector<std::exception_ptr> exceptions_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_failed_{SIZE_MAX};
  std::atomic<bool> stopped_{false};
  absl::Mutex mutex_;
  std::size_t running_ ABSL_GUARDED_BY(mutex_) = 0;
};

}  // namespace

bool run_parallel_tasks(std::size_t count, std::size_t threads, CancelFlag* cancel,
                        const std::function<bool(std::size_t task, TaskSlot slot)>& body) {
  TaskRun run(count, cancel, body);
  std::vector<StackThread> started;
  std::size_t wanted = std::min(threads, count) > 1 ? std::min(threads, count) - 1 : 0;
  try {
    started.reserve(wanted);
  } catch (const std::bad_alloc&) {
    wanted = 0;
  }
  for (std::size_t worker = 1; worker <= wanted; ++worker) {
    // A thread the address space has no room for (its stack and malloc arena) is not asked
    // for: one that found no memory for its thread-local data would end the process.
    if (!room_for_threads(1)) break;
    run.add_running();
    try {
      started.emplace_back([&run, worker] { run.serve(worker); });
    } catch (...) {  // std::system_error: the system refused the thread
      run.drop_running();
      break;
    }
  }
  run.work(0);
  run.wait_for_threads();
  for (StackThread& thread : started) thread.join();
  run.rethrow_first();
  return !run.cancelled();
}

}  // namespace quarn::util
