#include "store/rocks/read_slices.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include <rocksdb/perf_level.h>

#include "store/rocks/write_headroom.h"
#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::store::rocks {

namespace {

// Threads kept for the slices of every batch of the process: a thread made and ended per
// batch costs more than the slice it reads (a batch takes a few milliseconds) and its stack's
// unmapping stops every other thread of the process for a flush of their address tables.
class ReaderPool {
 public:
  // Starts up to `threads` threads, fewer when the system refuses some, memory is short for
  // their thread-local storage, or the address space has no room for them beside what a read
  // keeps (a thread that finds none for its first allocation would end the process).
  explicit ReaderPool(unsigned threads) {
    for (; threads_ < threads; ++threads_) {
      if (!util::room_for_threads(1, READ_MARGIN)) break;
      try {
        util::start_thread([this] { serve(); }).detach();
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
  return static_cast<unsigned>(
      std::clamp<std::size_t>(util::usable_cpus() / 2, 1, MAX_READ_THREADS));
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
  // The first exception of a slice (a std::bad_alloc), thrown again on the calling thread once
  // every slice has ended: the pool's threads must not end the process, and the slices use
  // what the caller holds.
  std::mutex failed_mutex;
  std::exception_ptr failed;
  auto run = [&](std::size_t first, std::size_t count) {
    try {
      read(first, count);
    } catch (...) {
      std::lock_guard lock(failed_mutex);
      if (!failed) failed = std::current_exception();
    }
  };
  std::size_t submitted = 0;
  try {
    for (std::size_t first = share; first < total; first += share, ++submitted) {
      const std::size_t count = std::min(share, total - first);
      pool->submit([&run, first, count, &done] {
        run(first, count);
        done.count_down();
      });
    }
  } catch (...) {
    // No memory to queue the rest: those read on the calling thread.
    for (std::size_t first = share * (submitted + 1); first < total; first += share) {
      run(first, std::min(share, total - first));
      done.count_down();
    }
  }
  run(0, share);
  done.wait();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace quarn::store::rocks
