#include "store/rocks/shape_reads.h"

#include <new>
#include <system_error>
#include <utility>

#include "store/rocks/read_slices.h"
#include "store/rocks/write_headroom.h"
#include "util/side_work.h"
#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::store::rocks {

bool ShapeReads::post(Read read) {
  absl::MutexLock lock(&mutex_);
  if (stopping_) return false;
  try {
    queue_.push_back(std::move(read));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A thread refused, or one the address space has no room for beside what a read keeps,
  // leaves the read to the threads already there, if any.
  if (idle_ < queue_.size() && threads_.size() < THREADS &&
      util::room_for_threads(1, READ_MARGIN)) {
    // Room in the list first: a thread started and then dropped would wait for this lock.
    try {
      threads_.reserve(THREADS);
      if (!stop_.stop_possible()) stop_ = std::stop_source();
      threads_.push_back(util::start_thread<util::StackThread>(
          [this, stop = stop_.get_token()] { run(stop); }));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  if (threads_.empty()) {
    queue_.pop_back();
    return false;
  }
  util::side_work_queued();
  return true;
}

void ShapeReads::run(std::stop_token stop) {
  start_read_thread("quarn-shape");
  bool ran = false;
  for (;;) {
    Read read;
    {
      absl::MutexLock lock(&mutex_);
      if (ran) --running_;  // the read before, and all it held, has ended
      ++idle_;
      mutex_.Await(absl::Condition(
          +[](ShapeReads* reads) ABSL_NO_THREAD_SAFETY_ANALYSIS {
            return reads->stopping_ || !reads->queue_.empty();
          },
          this));
      --idle_;
      if (stopping_) return;
      read = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
      ran = true;
    }
    try {
      read(stop);
    } catch (...) {
      // A read records its own failures; one that escapes must not end the process.
    }
    read = nullptr;  // what the read held goes before it counts as ended
    util::side_work_ended();
  }
}

void ShapeReads::settle() const {
  absl::MutexLock lock(&mutex_);
  mutex_.Await(absl::Condition(
      +[](const ShapeReads* reads) ABSL_NO_THREAD_SAFETY_ANALYSIS {
        return reads->queue_.empty() && reads->running_ == 0;
      },
      this));
}

void ShapeReads::stop() {
  std::vector<util::StackThread> threads;
  std::stop_source stop(std::nostopstate);
  {
    absl::MutexLock lock(&mutex_);
    stopping_ = true;
    util::side_work_ended(static_cast<long>(queue_.size()));
    queue_.clear();
    threads = std::move(threads_);
    threads_.clear();
    stop = std::exchange(stop_, std::stop_source(std::nostopstate));
  }
  stop.request_stop();
  for (util::StackThread& thread : threads) thread.join();
  absl::MutexLock lock(&mutex_);
  running_ = 0;
  stopping_ = false;
}

}  // namespace quarn::store::rocks
