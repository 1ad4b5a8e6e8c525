#include "store/rocks/background_pool.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include <rocksdb/iostats_context.h>
#include <rocksdb/perf_context.h>

#include "util/allocation_reserve.h"
#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::store::rocks {
namespace {

// What the C runtime allocates to register the destructors of RocksDB's two contexts, with room
// to spare.
constexpr std::size_t CONTEXT_REGISTRATION_BYTES = 4096;

// Has the calling thread (its libraries' blocks already taken: util::start_thread) make
// RocksDB's contexts while malloc gives their registration. False when it does not now.
bool take_rocksdb_contexts() noexcept {
  if (!util::malloc_gives(CONTEXT_REGISTRATION_BYTES)) return false;
  (void)rocksdb::get_perf_context();
  (void)rocksdb::get_iostats_context();
  return true;
}

}  // namespace

void BackgroundPool::grow(int number) {
  absl::MutexLock lock(&grow_mutex_);
  while (threads_.load(std::memory_order_relaxed) < number) {
    if (!util::room_for_threads(1)) return;
    try {
      enum : int { Pending, Ready, Short };
      auto state = std::make_shared<std::atomic<int>>(Pending);
      std::thread thread = util::start_thread([this, state] {
        pthread_setname_np(pthread_self(), name_);
        const bool ready = take_rocksdb_contexts();
        state->store(ready ? Ready : Short, std::memory_order_release);
        state->notify_one();
        if (ready) serve();
      });
      state->wait(Pending, std::memory_order_acquire);
      if (state->load(std::memory_order_acquire) == Short) {
        thread.join();
        return;
      }
      thread.detach();
      threads_.fetch_add(1, std::memory_order_relaxed);
    } catch (const std::exception&) {  // the system refused the thread, or memory for its start
      return;
    }
  }
}

int BackgroundPool::threads() const { return threads_.load(std::memory_order_relaxed); }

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
      mutex_.Await(absl::Condition(this, &BackgroundPool::has_jobs));
      job = jobs_.front();
      jobs_.pop_front();
    }
    job.function(job.arg);
  }
}

}  // namespace quarn::store::rocks
