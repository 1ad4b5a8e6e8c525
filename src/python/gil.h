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

}  // namespace quarn::python
