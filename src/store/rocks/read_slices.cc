#include "store/rocks/read_slices.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include <rocksdb/perf_level.h>

namespace quarn::store::rocks {

namespace {

// Threads kept for the slices of every batch of the process: a thread made and ended per
// batch costs more than the slice it reads (a batch takes a few milliseconds) and its stack's
// unmapping stops every other thread of the process for a flush of their address tables.
class ReaderPool {
 public:
  // Starts up to `threads` threads, fewer when the system refuses some.
  explicit ReaderPool(unsigned threads) {
    for (; threads_ < threads; ++threads_) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::exception&) {
        break;
      }
    }
  }

  // The threads that serve the pool.
  unsigned size() const { return threads_; }

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

  // The pool of this process. A child made by fork has none of its parent's threads, so it
  // makes its own. Pools are never destroyed: their threads wait for work until the process
  // ends. A fork holds the lock of this choice from before it copies the process until after
  // (in parent and child both), so that no other thread holds it in the child, where that
  // thread would never release it.
  static ReaderPool& instance() {
    static std::once_flag registered;
    std::call_once(registered, [] {
      pthread_atfork([] { instance_mutex().lock(); }, [] { instance_mutex().unlock(); },
                     [] { instance_mutex().unlock(); });
    });
    static ReaderPool* pool = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(instance_mutex());
    if (pool == nullptr || owner != getpid()) {
      pool = new ReaderPool(read_threads() - 1);
      owner = getpid();
    }
    return *pool;
  }

 private:
  static std::mutex& instance_mutex() {
    static std::mutex mutex;
    return mutex;
  }

  void serve() {
    start_read_thread("quarn-read");
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  unsigned threads_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
};

unsigned slices_for(std::size_t keys) {
  if (keys < SLICED_READ_MIN) return 1;
  return static_cast<unsigned>(std::min<std::size_t>(read_threads(), keys / KEYS_PER_THREAD));
}

}  // namespace

void start_read_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  rocksdb::SetPerfLevel(rocksdb::PerfLevel::kDisable);
}

unsigned read_threads() {
  return std::clamp(std::thread::hardware_concurrency() / 2, 1u, MAX_READ_THREADS);
}

void read_in_slices(std::size_t total, absl::FunctionRef<void(std::size_t, std::size_t)> read) {
  const unsigned threads = slices_for(total);
  ReaderPool* pool = threads <= 1 ? nullptr : &ReaderPool::instance();
  // One slice, or a pool the system gave no thread: the caller reads it all.
  if (!pool || pool->size() == 0) {
    if (total > 0) read(0, total);
    return;
  }
  const std::size_t share = (total + threads - 1) / threads;
  const std::size_t helpers = (total - 1) / share;  // slices after the caller's
  std::latch done(static_cast<std::ptrdiff_t>(helpers));
  for (std::size_t first = share; first < total; first += share) {
    const std::size_t count = std::min(share, total - first);
    pool->submit([read, first, count, &done] {
      read(first, count);
      done.count_down();
    });
  }
  read(0, share);
  done.wait();
}

}  // namespace quarn::store::rocks
