#include "util/parallel_tasks.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

#include "util/stack_thread.h"
#include "util/thread_start.h"

namespace quarn::util {
namespace {

// How often the calling thread, waiting for the others, runs the request's poll.
constexpr absl::Duration WAIT_SLICE = absl::Milliseconds(5);

// The CPU time the calling thread has taken: the work it did, which a busy machine's taking
// the CPU away from it does not lengthen.
std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class TaskRun {
 public:
  TaskRun(std::size_t count, std::size_t threads, CancelFlag* cancel,
          const std::function<bool(std::size_t, TaskSlot)>& body)
      : count_(count), threads_(threads), cancel_(cancel), body_(body), exceptions_(count) {}

  ~TaskRun() { join(); }

  // Joins the threads started, once wait_for_threads has seen them out of their loops.
  void join() {
    for (StackThread& thread : started_) thread.join();
    started_.clear();
  }

  // Threads start by the CPU time the calling thread's own tasks took (grow).
  void work_per_thread(std::chrono::steady_clock::duration work) {
    work_per_thread_ = work;
    began_ = thread_cpu_time();
  }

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
      if (worker == 0 && growing_) grow();
      if (cancel_ && (cancel_->is_set() || (own.due() && own.cancelled()))) {
        stopped_.store(true, std::memory_order_relaxed);
        return;
      }
      std::size_t task = next_.fetch_add(1, std::memory_order_relaxed);
      if (task >= count_ || task > first_failed_.load(std::memory_order_acquire)) return;
      if (worker == 0) ++own_taken_;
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
    work(worker);
    absl::MutexLock lock(&mutex_);
    --running_;
  }

  bool timed() const { return work_per_thread_ > std::chrono::steady_clock::duration::zero(); }

  // Starts the threads the tasks left are worth, the calling thread being one of them: in an
  // untimed run, all of them at once; in a timed one, once the calling thread has done a task, a
  // thread per `work_per_thread` of CPU time that the tasks left should take at the pace of the
  // calling thread's own (a thread's start, and the memos it fills anew, are paid for), and more
  // after its later tasks as that estimate grows, until every thread allowed runs.
  void grow() {
    const std::size_t taken = std::min(next_.load(std::memory_order_relaxed), count_);
    std::size_t workers = std::min(threads_, count_ - taken);
    if (timed()) {
      if (own_taken_ == 0) return;
      const double per_task =
          std::chrono::duration<double>(thread_cpu_time() - began_).count() / double(own_taken_);
      const double worth = per_task * double(count_ - taken) /
                           std::chrono::duration<double>(work_per_thread_).count();
      workers = std::min<std::size_t>(workers, static_cast<std::size_t>(worth));
    }
    const std::size_t running = started_.size() + 1;
    if (workers > running) start(workers - running);
    if (!timed() || started_.size() + 1 >= threads_ || taken >= count_) growing_ = false;
  }

  // Starts up to `more` threads, all before waiting for any to take its storage; where the
  // system refuses one, no more.
  void start(std::size_t more) {
    std::vector<PendingThread<StackThread>> pending;
    try {
      started_.reserve(started_.size() + more);
      pending.reserve(more);
    } catch (const std::bad_alloc&) {
      growing_ = false;
      return;
    }
    for (; more > 0; --more) {
      const std::size_t worker = next_worker_++;
      // A thread the address space has no room for (its stack and malloc arena) is not asked
      // for: one that found no memory for its thread-local data would end the process.
      if (!room_for_threads(1)) {
        growing_ = false;
        break;
      }
      add_running();
      try {
        pending.push_back(begin_thread<StackThread>([this, worker] { serve(worker); }));
      } catch (...) {  // the system refused the thread
        drop_running();
        growing_ = false;
        break;
      }
    }
    for (PendingThread<StackThread>& thread : pending) {
      try {
        started_.push_back(std::move(thread).confirm());
      } catch (const std::bad_alloc&) {  // no memory for its thread-local storage
        drop_running();
        growing_ = false;
      }
    }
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
  const std::size_t threads_;
  CancelFlag* const cancel_;
  const std::function<bool(std::size_t, TaskSlot)>& body_;
  // By task, each written by the thread that ran the task and read once all are joined.
  std::vector<std::exception_ptr> exceptions_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_failed_{SIZE_MAX};
  std::atomic<bool> stopped_{false};
  absl::Mutex mutex_;
  std::size_t running_ ABSL_GUARDED_BY(mutex_) = 0;
  // Read and written by the calling thread alone.
  std::chrono::steady_clock::duration work_per_thread_{};
  std::chrono::nanoseconds began_{};  // of the calling thread's CPU time
  std::size_t own_taken_ = 0;
  std::size_t next_worker_ = 1;  // the number of the next thread started
  bool growing_ = true;
  std::vector<StackThread> started_;
};

}  // namespace

bool run_parallel_tasks(std::size_t count, std::size_t threads, CancelFlag* cancel,
                        const std::function<bool(std::size_t task, TaskSlot slot)>& body,
                        std::chrono::steady_clock::duration work_per_thread) {
  TaskRun run(count, threads, cancel, body);
  if (work_per_thread > std::chrono::steady_clock::duration::zero()) {
    run.work_per_thread(work_per_thread);
  }
  run.work(0);
  run.wait_for_threads();
  run.join();
  run.rethrow_first();
  return !run.cancelled();
}

}  // namespace quarn::util
