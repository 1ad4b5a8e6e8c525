#include "store/rocks/shape_reads.h"

#include <pthread.h>

#include <new>
#include <system_error>
#include <utility>

namespace quarn::store::rocks {
namespace {

std::atomic<long> pending{0};

// A forked child has none of the threads that would run or end its parent's reads.
[[maybe_unused]] const bool forks_reset =
    pthread_atfork(nullptr, nullptr, [] { pending.store(0); }) == 0;

}  // namespace

long pending_shape_reads() { return pending.load(); }

bool ShapeReads::post(Read read) {
  absl::MutexLock lock(&mutex_);
  if (stopping_) return false;
  try {
    queue_.push_back(std::move(read));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (idle_ < queue_.size() && threads_.size() < THREADS) {
    // A thread refused leaves the read to the threads already there, if any.
    try {
      threads_.emplace_back([this](std::stop_token stop) { run(stop); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  if (threads_.empty()) {
    queue_.pop_back();
    return false;
  }
  pending.fetch_add(1);
  return true;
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
    try {
      read(stop);
    } catch (...) {
      // A read records its own failures; one that escapes must not end the process.
    }
    read = nullptr;  // what the read held goes before it counts as ended
    pending.fetch_sub(1);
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
    pending.fetch_sub(static_cast<long>(queue_.size()));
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
