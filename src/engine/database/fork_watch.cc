#include "engine/database/fork_watch.h"

#include <pthread.h>

#include <mutex>
#include <set>

namespace quarn::engine {

// Every live watch of the process. A fork holds the set's lock from before it copies the
// process until after (in parent and child both), so that the copy is whole and no thread
// the child lacks holds the lock there.
struct ForkWatches {
  std::mutex mutex;
  std::set<ForkWatch*> live;

  // Never destroyed: a store dropped while the process exits still finds it.
  static ForkWatches& instance() {
    static ForkWatches* watches = [] {
      auto* made = new ForkWatches;
      pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                     [] {
                       ForkWatches& all = instance();
                       for (ForkWatch* watch : all.live) watch->after_fork_in_child();
                       all.mutex.unlock();
                     });
      return made;
    }();
    return *watches;
  }
};

ForkWatch::ForkWatch(Kind kind) : kind_(kind) {
  ForkWatches& all = ForkWatches::instance();
  std::lock_guard lock(all.mutex);
  all.live.insert(this);
}

ForkWatch::~ForkWatch() {
  ForkWatches& all = ForkWatches::instance();
  std::lock_guard lock(all.mutex);
  all.live.erase(this);
}

void ForkWatch::after_fork_in_child() {
  if (inherited_ != Inherited::No) return;
  if (kind_ == Kind::Persistent) {
    inherited_ = Inherited::Persistent;
  } else if (active_.load(std::memory_order_acquire) > 0) {
    inherited_ = Inherited::Busy;
  }
  // The parent's requests are not the child's.
  active_.store(0, std::memory_order_relaxed);
}

std::optional<RequestError> ForkWatch::refusal() const {
  switch (inherited_) {
    case Inherited::No: return std::nullopt;
    case Inherited::Persistent:
      return RequestError::message(
          "this persistent Store was opened before the process forked: a child process cannot "
          "use its parent's store and must open its own stores");
    case Inherited::Busy:
      return RequestError::message(
          "this in-memory Store was in use by another thread when the process forked: the "
          "child's copy of it may be half written and is refused; make the child's stores "
          "after the fork");
  }
  return std::nullopt;
}

}  // namespace quarn::engine
