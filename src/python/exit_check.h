#pragma once
// The process's exit while daemon threads are inside store requests. The interpreter ends such a
// thread only when it asks for the interpreter lock back, so after the interpreter's own
// finalization the process's exit handlers run while the thread still works without the lock:
// they destroy objects of the C++ runtime, of RocksDB (its environment's clock, its thread-local
// registry) and of this module that the request is using, and the thread faults.
//
// Every request that releases the interpreter lock is counted while it runs (RequestCount, in
// without_gil). At the interpreter's exit (its atexit stage, before any of the process's exit
// handlers) one handler of the process's own is registered, which therefore runs before every
// other: when a request is still running, it ends the exit there, after flushing the C streams,
// with the exit's status; otherwise the exit goes on as usual. Side work on the process's own
// threads (util/side_work.h: a persistent store's reads of whole probe shapes and the warming of
// its block cache) is counted alike.
// A request ended that way is one cut short by the process's death: a persistent store keeps
// each write whole or not at all.
#include <Python.h>

#include <atomic>

namespace quarn::python {

// The requests running without the interpreter lock in this process.
inline std::atomic<long> running_requests{0};

// Counts one request from construction (with the interpreter lock held, so that no request
// starts once the interpreter has begun to finalize) until end() or destruction.
class RequestCount {
 public:
  RequestCount() noexcept { running_requests.fetch_add(1); }
  ~RequestCount() { end(); }
  RequestCount(const RequestCount&) = delete;
  RequestCount& operator=(const RequestCount&) = delete;

  void end() noexcept {
    if (counted_) running_requests.fetch_sub(1);
    counted_ = false;
  }

 private:
  bool counted_ = true;
};

// Registers the interpreter-exit hook described above; false with a Python exception set.
bool register_exit_check();

}  // namespace quarn::python
