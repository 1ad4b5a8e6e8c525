#include "engine/database/store_lock.h"

#include "util/cancel_flag.h"

namespace quarn::engine {
namespace {

// What the calling thread holds or waits for, newest first; each entry lives in the frame
// that holds or waits.
thread_local const StoreLock::Record* records_here = nullptr;

}  // namespace

bool StoreLock::here(Record::State state) const {
  for (const Record* record = records_here; record; record = record->below) {
    if (record->lock == this && record->state == state) return true;
  }
  return false;
}

StoreLock::Held StoreLock::held_here() const {
  if (here(Record::State::Exclusive)) return Held::Exclusive;
  if (here(Record::State::Shared)) return Held::Shared;
  return Held::None;
}

bool StoreLock::lock_shared() { return acquire(false); }

bool StoreLock::lock() { return acquire(true); }

bool StoreLock::acquire(bool exclusive) {
  util::CancelFlag* cancel = util::current_cancel_flag();
  absl::Condition free = exclusive ? absl::Condition(this, &StoreLock::free_for_writer)
                         : here(Record::State::WaitingExclusive)
                             ? absl::Condition(this, &StoreLock::free_of_writer)
                             : absl::Condition(this, &StoreLock::free_for_reader);
  // A writer is counted as waiting, holding new readers back, until it has the lock or gives
  // up (also when the cancel flag's poll unwinds the thread).
  struct Waiting {
    StoreLock& lock;
    bool exclusive;
    Record record{&lock, Record::State::WaitingExclusive, records_here};
    Waiting(StoreLock& lock, bool exclusive) : lock(lock), exclusive(exclusive) {
      if (!exclusive) return;
      absl::MutexLock guard(&lock.mutex_);
      ++lock.writers_waiting_;
      records_here = &record;
    }
    ~Waiting() {
      if (!exclusive) return;
      records_here = record.below;
      absl::MutexLock guard(&lock.mutex_);
      --lock.writers_waiting_;
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
  } waiting(*this, exclusive);
  for (;;) {
    {
      absl::MutexLock guard(&mutex_);
      bool ready = true;
      if (cancel) {
        ready = mutex_.AwaitWithTimeout(free, absl::FromChrono(util::CancelFlag::TICK));
      } else {
        mutex_.Await(free);
      }
      if (ready) {
        if (exclusive) {
          writer_ = true;
        } else {
          ++readers_;
        }
        return true;
      }
    }
    // Outside mutex_: the poll may run a signal handler that uses this store.
    if (cancel->cancelled()) return false;
  }
}

void StoreLock::unlock_shared() {
  absl::MutexLock guard(&mutex_);
  --readers_;
}

void StoreLock::unlock() {
  absl::MutexLock guard(&mutex_);
  writer_ = false;
}

StoreLock::SharedHold::SharedHold(StoreLock& lock)
    : lock_(lock), record_{&lock, Record::State::Shared, records_here} {
  records_here = &record_;
}

StoreLock::SharedHold::~SharedHold() {
  records_here = record_.below;
  lock_.unlock_shared();
}

StoreLock::ExclusiveHold::ExclusiveHold(StoreLock& lock)
    : lock_(lock), record_{&lock, Record::State::Exclusive, records_here} {
  records_here = &record_;
}

StoreLock::ExclusiveHold::~ExclusiveHold() {
  records_here = record_.below;
  lock_.unlock();
}

}  // namespace quarn::engine
