#include "store/rocks/shape_reads.h"

#include <utility>

namespace quarn::store::rocks {

void ShapeReads::post(Read read) {
  absl::MutexLock lock(&mutex_);
  if (stopping_) return;
  queue_.push_back(std::move(read));
  if (idle_ < queue_.size() && threads_.size() < THREADS) {
    threads_.emplace_back([this](std::stop_token stop) { run(stop); });
  }
}

void ShapeReads::run(std::stop_token stop) {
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
    read(stop);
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
  std::vector<std::jthread> threads;
  {
    absl::MutexLock lock(&mutex_);
    stopping_ = true;
    queue_.clear();
    threads = std::move(threads_);
    threads_.clear();
  }
  for (std::jthread& thread : threads) thread.request_stop();
  for (std::jthread& thread : threads) thread.join();
  absl::MutexLock lock(&mutex_);
  running_ = 0;
  stopping_ = false;
}

}  // namespace quarn::store::rocks
