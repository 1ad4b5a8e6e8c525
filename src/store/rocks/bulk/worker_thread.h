#pragma once
// A background thread of a bulk load that returns a result. An exception escaping the body
// becomes the error "{name} panicked" rather than ending the process, and a std::bad_alloc the
// error "out of memory" with ENOMEM (which the load raises as the allocation failure it was,
// once the store has ended it). A thread the system refuses leaves the constructor as
// std::system_error, one short of memory for its thread-local storage as std::bad_alloc; the
// thread is always joined, at the latest when the object goes away. The thread that starts it hands on its
// current cancel flag (util/cancel_flag.h): the body may read it (never poll it) to stop early,
// and join polls it while it waits, so that a signal reaches the body of a long wait.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "store/storage_error.h"
#include "util/cancel_flag.h"
#include "util/error.h"
#include "util/thread_start.h"

namespace quarn::store::rocks::bulk {

// The error of a bulk phase that stopped because the load's cancel flag was set.
inline StorageError interrupted_error() { return StorageError::io("the bulk load was interrupted"); }

// The error of a bulk thread that ran out of memory. Its text fits a string's own buffer, so
// making it allocates nothing.
inline StorageError out_of_memory() { return StorageError::io("out of memory", ENOMEM); }

template <class T>
class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(std::string name, std::function<StorageResult<T>()> body)
      : shared_(std::make_shared<Shared>()) {
    // A thread the system refuses (a limit on threads or on the address space) throws
    // std::system_error on, which ends the load as an allocation failure would.
    thread_ = util::start_thread([shared = shared_, name = std::move(name), body = std::move(body),
                                  flag = util::current_cancel_flag()]() mutable {
      util::CurrentCancelFlag current(flag);
      try {
        shared->result.emplace(body());
      } catch (const std::bad_alloc&) {
        shared->result.emplace(std::unexpected(out_of_memory()));
      } catch (...) {
        try {
          shared->result.emplace(std::unexpected(StorageError::io(name + " panicked")));
        } catch (const std::bad_alloc&) {  // no memory left for the message
          shared->result.emplace(std::unexpected(out_of_memory()));
        }
      }
      shared->done.store(true, std::memory_order_release);
    });
  }
  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&& other) noexcept {
    wait();
    thread_ = std::move(other.thread_);
    shared_ = std::move(other.shared_);
    return *this;
  }
  ~WorkerThread() { wait(); }

  bool running() const { return thread_.joinable(); }
  // True once the body has returned (the thread may still be ending).
  bool finished() const { return shared_ && shared_->done.load(std::memory_order_acquire); }

  // Waits for the thread and returns what the body returned.
  StorageResult<T> join() {
    while (thread_.joinable() && !finished()) {
      if (util::current_cancelled()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    wait();
    StorageResult<T> result = std::move(*shared_->result);
    shared_.reset();
    return result;
  }

 private:
  struct Shared {
    std::optional<StorageResult<T>> result;
    std::atomic<bool> done = false;
  };

  void wait() {
    if (!thread_.joinable()) return;
    try {
      thread_.join();
    } catch (const std::system_error& e) {
      util::invariant_failure(std::string("failed to join thread: ") + e.what());
    }
  }

  std::thread thread_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarn::store::rocks::bulk
