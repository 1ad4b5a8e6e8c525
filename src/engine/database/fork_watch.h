#pragma once
// ForkWatch: what a forked child may do with a store it inherited from its parent.
//
// fork() copies the process's memory but only the thread that called it. The copy of a store
// is then as the parent's other threads left it at that instant: a lock one of them held stays
// held in the child, with nobody to release it, and a write it was making stays half made.
// So, in the child, before any of its threads runs:
// - a persistent store is refused: the parent owns its directory, files and threads (the
//   child has none of RocksDB's threads); every request on it fails, and closing or dropping
//   it releases nothing (the handle is left to the process's end on purpose);
// - a memory store is the child's own copy when no request was running or waiting on it at
//   the fork, its locks then free and its data whole; otherwise it is refused, as a copy that
//   may be half written and whose locks may never open.
// Each Database counts the requests inside it (from before they wait for its lock until after
// they released it), and a pthread_atfork child handler reads the counts of every live one.
#include <atomic>
#include <optional>

#include "engine/error/request_error.h"

namespace quarn::engine {

class ForkWatch {
 public:
  enum class Kind { Memory, Persistent };

  // Registers the watch for the process's forks; `kind` is the store's.
  explicit ForkWatch(Kind kind);
  ~ForkWatch();
  ForkWatch(const ForkWatch&) = delete;
  ForkWatch& operator=(const ForkWatch&) = delete;

  // Counts one request for its life (waiting for the store's lock included).
  class Request {
   public:
    explicit Request(ForkWatch& watch) : watch_(watch) {
      watch_.active_.fetch_add(1, std::memory_order_acq_rel);
    }
    ~Request() { watch_.active_.fetch_sub(1, std::memory_order_acq_rel); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

   private:
    ForkWatch& watch_;
  };

  // Why this process may not use the store (it was inherited through fork() and is not the
  // child's own), or nothing. Read without any lock: it is set only while the child still
  // runs one thread.
  std::optional<RequestError> refusal() const;
  // Whether the store was inherited unusable: its handle must then be left, not destroyed.
  bool inherited() const { return inherited_ != Inherited::No; }

 private:
  enum class Inherited { No, Persistent, Busy };
  friend struct ForkWatches;

  // In the child, from the fork handler: the store's state there.
  void after_fork_in_child();

  Kind kind_;
  std::atomic<int> active_{0};
  Inherited inherited_ = Inherited::No;
};

}  // namespace quarn::engine
