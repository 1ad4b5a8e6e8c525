/*
 * Runs queued jobs on detached threads: submit appends under mutex_, and a thread in serve waits
 * there, takes the oldest job and runs it. The pool must outlive its threads, which loop forever
 * on its members.
 */
#include "store/rocks/background_pool.h"

#include <pthread.h>

#include <exception>
#include <thread>

#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::store::rocks {

void BackgroundPool::grow(int number) {
  absl::MutexLock lock(&grow_mutex_);
  while (threads_.load(std::memory_order_relaxed) < number) {
    if (!util::room_for_threads(1)) return;
    try {
      std::thread thread = util::start_thread([this] {
        pthread_setname_np(pthread_self(), name_);
        serve();
      });
      thread.detach();
      threads_.fetch_add(1, std::memory_order_relaxed);
    } catch (const std::exception&) {  // the system refused the thread, or memory for its start
      return;
    }
  }
}

int BackgroundPool::threads() const { return threads_.load(std::memory_order_relaxed); }

// Counts only waiting jobs; one that a thread has taken is no longer included.
unsigned int BackgroundPool::queued() const {
  absl::MutexLock lock(&mutex_);
  return static_cast<unsigned int>(jobs_.size());
}

void BackgroundPool::submit(void (*function)(void*), void* arg) {
  absl::MutexLock lock(&mutex_);
  jobs_.push_back({function, arg});
}

void BackgroundPool::serve() {
  for (;;) {
    Job job;
    {
      absl::MutexLock lock(&mutex_);
      // Await rechecks the condition when the mutex is released, so submit needs no explicit
      // signal.
      mutex_.Await(absl::Condition(this, &BackgroundPool::has_jobs));
      job = jobs_.front();
      jobs_.pop_front();
    }
    // Runs unlocked, so a job may itself call submit.
    job.function(job.arg);
  }
}

}  // namespace quarn::store::rocks
