#pragma once
// StoreLock: the read-write lock of one store. Any number of readers or one writer hold it; a
// writer waiting for it holds back new readers, so that a stream of queries cannot keep a
// write out for ever.
//
// It knows what the calling thread holds of it. A signal handler runs on the main thread
// inside the request that thread is running (the request looks for signals while it holds the
// lock), and the handler may call the same store: a thread that waited for a lock it holds
// would wait for itself for ever. So the caller asks held_here() first: a thread that holds
// the lock for reading may read again under that hold without waiting, and any other use by a
// thread that holds the lock is refused by the caller instead of waiting.
//
// A thread that has a current cancel flag (util::current_cancel_flag: a call on the main
// thread) waits in steps of CancelFlag::TICK and reads the flag between them, without the
// lock's inner mutex (the flag's poll runs signal handlers, which may use the store): a signal
// ends the wait, and lock() and lock_shared() then return false.
#include <cstdint>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

namespace quarn::engine {

class ABSL_LOCKABLE StoreLock {
 public:
  enum class Held { None, Shared, Exclusive };

  StoreLock() = default;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // What the calling thread holds of this lock.
  Held held_here() const;

  // Takes the lock for reading, or for writing; false when the current cancel flag ended the
  // wait. The thread must not hold the lock already (see held_here).
  bool lock_shared() ABSL_SHARED_TRYLOCK_FUNCTION(true);
  bool lock() ABSL_EXCLUSIVE_TRYLOCK_FUNCTION(true);

  // Tells the analysis that the calling thread holds the lock for reading (held_here() said
  // Shared).
  void assert_shared_here() const ABSL_ASSERT_SHARED_LOCK() {}

  // One entry of the calling thread's list of what it holds or waits for, newest first.
  struct Record {
    const StoreLock* lock;
    enum class State { Shared, Exclusive, WaitingExclusive } state;
    const Record* below;
  };

  // Adopts a lock the thread has just taken (lock() or lock_shared() returned true), records
  // it as the thread's, and releases it at the end of the scope.
  class ABSL_SCOPED_LOCKABLE SharedHold {
   public:
    explicit SharedHold(StoreLock& lock) ABSL_SHARED_LOCKS_REQUIRED(lock);
    ~SharedHold() ABSL_UNLOCK_FUNCTION();
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

   private:
    StoreLock& lock_;
    Record record_;
  };
  class ABSL_SCOPED_LOCKABLE ExclusiveHold {
   public:
    explicit ExclusiveHold(StoreLock& lock) ABSL_EXCLUSIVE_LOCKS_REQUIRED(lock);
    ~ExclusiveHold() ABSL_UNLOCK_FUNCTION();
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

   private:
    StoreLock& lock_;
    Record record_;
  };

 private:
  bool free_for_reader() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    return !writer_ && writers_waiting_ == 0;
  }
  // For a reader whose own thread waits to write (a signal handler run during that wait):
  // only a writer that holds the lock keeps it out, else it would wait for its own thread.
  bool free_of_writer() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return !writer_; }
  bool free_for_writer() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    return !writer_ && readers_ == 0;
  }
  // Whether the calling thread holds or waits for this lock in `state`.
  bool here(Record::State state) const;
  // Waits for the lock (see above); false when the current cancel flag ended the wait.
  bool acquire(bool exclusive);
  void unlock_shared();
  void unlock();

  absl::Mutex mutex_;
  std::uint32_t readers_ ABSL_GUARDED_BY(mutex_) = 0;
  std::uint32_t writers_waiting_ ABSL_GUARDED_BY(mutex_) = 0;
  bool writer_ ABSL_GUARDED_BY(mutex_) = false;
};

}  // namespace quarn::engine
