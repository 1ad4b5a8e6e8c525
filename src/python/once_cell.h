#pragma once
// OnceCell: a process-wide slot for one Python object, made at most once and then kept for the
// life of the process (every module object, also after a re-import, gets the same object).
//
// The maker runs with the interpreter lock held. A thread that finds the cell being filled waits
// for it without the interpreter lock, so the maker (which may need that lock back whenever the
// interpreter switches threads) is never blocked by a waiter. No thread ever waits for the cell's
// mutex while holding the interpreter lock, which keeps the two locks free of deadlock.
#include <Python.h>

#include <atomic>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "python/gil.h"

namespace quarn::python {

class OnceCell {
 public:
  // Returns the cell's object (borrowed: the cell keeps it), making it with `make` on first use.
  // `make` returns a new reference, or null with a Python exception set; a failed make leaves the
  // cell empty and returns null, so a later call tries again.
  template <class Make>
  PyObject* get_or_init(Make&& make) {
    if (PyObject* ready = object_.load(std::memory_order_acquire)) return ready;
    // The mutex is taken inside the lambda, where the lock analysis cannot follow it out: the
    // lambda is exempt, and the assertion tells the analysis (and checks) that it is held here.
    without_gil([&]() ABSL_NO_THREAD_SAFETY_ANALYSIS { making_.Lock(); });
    making_.AssertHeld();
    PyObject* object = object_.load(std::memory_order_acquire);
    if (!object) {
      object = make();
      if (object) object_.store(object, std::memory_order_release);
    }
    making_.Unlock();
    return object;
  }

 private:
  // Held while the object is made, so that it is made once; the slot itself is read without it.
  absl::Mutex making_;
  std::atomic<PyObject*> object_{nullptr};
};

}  // namespace quarn::python
