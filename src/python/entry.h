#pragma once
// Entry points: every function that the interpreter calls runs its body through one of these.
// They turn the body's result into what the interpreter expects (a new reference or null, 0 or
// -1) and stop every C++ exception at the boundary, so none unwinds through the interpreter:
// a broken internal invariant (util::InvariantFailure) becomes the panic exception, exhausted
// memory MemoryError, a resource the system refused (std::system_error: a thread not started)
// OSError with its errno. The one exception they let through is the forced unwind that ends a
// daemon thread at the interpreter's exit (see gil.h): it must reach the thread's start, so the
// entry points are not noexcept.
//
// Each takes the calling thread's thread-local storage first (util::take_thread_storage): a
// thread's first use of a library's thread-local data (a first throw: the exception state)
// allocates it, and the C runtime ends the process when that finds no memory. A thread short
// of memory for it raises MemoryError without running the body.
#include <Python.h>

#include <cxxabi.h>

#include "python/py_ref.h"
#include "python/py_result.h"
#include "util/allocation_reserve.h"
#include "util/exception_state.h"

namespace quarn::python {

// At the end of each call: the reserve of allocations that must not fail, if the call drew on
// it, is filled again (util/allocation_reserve.h).
struct ReserveSettle {
  ReserveSettle() = default;
  ReserveSettle(const ReserveSettle&) = delete;
  ReserveSettle& operator=(const ReserveSettle&) = delete;
  ~ReserveSettle() { util::settle_reserve(); }
};

// Called inside a catch block: sets the Python exception that stands for the C++ one.
void raise_current_exception() noexcept;

// `body` returns PyResult<PyRef>: the call's result as a new reference, or null on failure.
template <class Body>
PyObject* object_entry(Body&& body) {
  if (!util::take_thread_storage()) return PyErr_NoMemory();
  ReserveSettle settle;
  try {
    PyResult<PyRef> result = body();
    return result ? result->release() : nullptr;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    raise_current_exception();
    return nullptr;
  }
}

// `body` returns PyResult<void>: 0 on success, -1 on failure.
template <class Body>
int status_entry(Body&& body) {
  if (!util::take_thread_storage()) {
    PyErr_NoMemory();
    return -1;
  }
  ReserveSettle settle;
  try {
    return body() ? 0 : -1;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    raise_current_exception();
    return -1;
  }
}

// `body` returns PyResult<Py_ssize_t>: the length, or -1 on failure.
template <class Body>
Py_ssize_t length_entry(Body&& body) {
  if (!util::take_thread_storage()) {
    PyErr_NoMemory();
    return -1;
  }
  ReserveSettle settle;
  try {
    PyResult<Py_ssize_t> result = body();
    return result ? *result : -1;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    raise_current_exception();
    return -1;
  }
}

}  // namespace quarn::python
