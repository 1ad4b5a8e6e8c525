#include "store/rocks/shape_reads.h"

#include <utility>

namespace quarn::store::rocks {

void ShapeReads::post(Read read) {
  absl::MutexLock lock(&mutex_);
  if (stopping_) return;
  queue_.push_back(std::move(read));
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void ShapeReads::run(std::stop_token stop) {
  for (;;) {
    Read read;
    {
      absl::MutexLock lock(&mutex_);
      running_ = false;  // the read before, and all it held, has ended
      mutex_.Await(absl::Condition(
          +[](ShapeReads* reads) ABSL_NO_THREAD_SAFETY_ANALYSIS {
            return reads->stopping_ || !reads->queue_.empty();
          },
          this));
      if (stopping_) return;
      read = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
    }
    read(stop);
  }
}

void ShapeReads::settle() const {
  absl::MutexLock lock(&mutex_);
  mutex_.Await(absl::Condition(
      +[](const ShapeReads* reads) ABSL_NO_THREAD_SAFETY_ANALYSIS {
        return reads->queue_.empty() && !reads->running_;
      },
      this));
}

void ShapeReads::stop() {
  std::jthread thread;
  {
    absl::MutexLock lock(&mutex_);
    stopping_ = true;
    queue_.clear();
    thread = std::move(thread_);
  }
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
  absl::MutexLock lock(&mutex_);
  stopping_ = false;
}

}  // namespace quarn::store::rocks
