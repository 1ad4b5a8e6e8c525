#pragma once
// ReleasedGil: gives up the interpreter lock for its lifetime, so that other Python threads run
// while this thread waits or works without touching Python objects.
#include <Python.h>

namespace quarn::python {

class ReleasedGil {
 public:
  ReleasedGil() : state_(PyEval_SaveThread()) {}
  ~ReleasedGil() { PyEval_RestoreThread(state_); }
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;

 private:
  PyThreadState* state_;
};

// Runs body() with the interpreter lock released and returns what it gives. Every call that
// takes the store's lock goes through here or ReleasedGil: a thread waiting for the store
// while holding the interpreter lock would stall a request that needs the interpreter lock
// back for a moment (to look for signals) while it holds the store.
template <class Body>
auto without_gil(Body&& body) {
  ReleasedGil released;
  return body();
}

}  // namespace quarn::python
