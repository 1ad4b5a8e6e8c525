#pragma once
// A pool of threads for RocksDB's background jobs (flushes, compactions), one per priority of
// the process's environment (process_env.h). Each thread takes its thread-local storage as it
// starts (util::start_thread), RocksDB's per-thread contexts included (process_env.cc): met
// first inside a job where memory is short, either ends the process ("cannot allocate memory
// for thread-local data", "failed to register TLS destructor"); a thread that cannot take it
// now is not started. The threads live as long as the process.
#include <atomic>
#include <cstddef>
#include <deque>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

namespace quarn::store::rocks {

class BackgroundPool {
 public:
  // `name` names the threads (at most 15 characters).
  explicit BackgroundPool(const char* name) : name_(name) {}

  // Starts threads, one at a time, until the pool has `number`; stops at the first one the
  // system refuses (a limit on threads, no room in the address space for its stack and malloc
  // arena, no memory for its thread-local storage).
  void grow(int number) ABSL_LOCKS_EXCLUDED(grow_mutex_);
  int threads() const;
  unsigned int queued() const ABSL_LOCKS_EXCLUDED(mutex_);

  // Queues function(arg) for the next free thread. std::bad_alloc when the queue cannot grow.
  void submit(void (*function)(void*), void* arg) ABSL_LOCKS_EXCLUDED(mutex_);

 private:
  struct Job {
    void (*function)(void*);
    void* arg;
  };
  void serve() ABSL_LOCKS_EXCLUDED(mutex_);
  bool has_jobs() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return !jobs_.empty(); }

  const char* const name_;
  absl::Mutex grow_mutex_;        // one grower at a time
  std::atomic<int> threads_{0};  // written by the grower
  mutable absl::Mutex mutex_;
  std::deque<Job> jobs_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace quarn::store::rocks
