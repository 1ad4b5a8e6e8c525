#include "python/exit_check.h"

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "python/py_ref.h"
#include "util/side_work.h"

namespace quarn::python {
namespace {

// The last exit handler registered, so the first to run. Side work on the process's own
// threads counts as a request here.
void end_exit_if_requests_run(int status, void*) {
  if (running_requests.load() == 0 && util::side_work_pending() == 0) return;
  std::fflush(nullptr);
  _exit(status);
}

// Run by the interpreter's atexit stage.
PyObject* at_interpreter_exit(PyObject*, PyObject*) {
  static bool registered = false;
  if (!registered) registered = on_exit(&end_exit_if_requests_run, nullptr) == 0;
  Py_RETURN_NONE;
}

PyMethodDef at_exit_def = {"_at_exit", &at_interpreter_exit, METH_NOARGS, nullptr};

}  // namespace

bool register_exit_check() {
  // A child made by fork() has none of its parent's other threads, nor their requests.
  static const bool forks_reset = pthread_atfork(nullptr, nullptr, [] {
    running_requests.store(0);
  }) == 0;
  (void)forks_reset;
  PyRef atexit = PyRef::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return false;
  PyRef function = PyRef::steal(PyCFunction_NewEx(&at_exit_def, nullptr, nullptr));
  if (!function) return false;
  PyRef done = PyRef::steal(PyObject_CallMethod(atexit.get(), "register", "O", function.get()));
  return static_cast<bool>(done);
}

}  // namespace quarn::python
