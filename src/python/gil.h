#pragma once
// without_gil: runs a body with the interpreter lock released, so that other Python threads run
// while this thread waits or works without touching Python objects.
//
// At the interpreter's exit, a daemon thread that asks for the lock back is ended by the
// interpreter with pthread_exit, a forced unwind (abi::__forced_unwind) that must pass through
// every frame of ours up to the thread's start: taking the lock back is therefore no
// destructor's work (a destructor is noexcept, and one that ran while another exception
// unwinds could not let a second one through), and an exception of the body is held while the
// lock is taken back and thrown afterwards. The body is counted as a running request for the
// process's exit (exit_check.h) until it has returned, and timed as the thread's call
// (util::CallClock).
#include <Python.h>

#include <cxxabi.h>

#include <exception>
#include <optional>
#include <type_traits>

#include "python/exit_check.h"
#include "util/call_clock.h"

namespace quarn::python {

// Runs body() with the interpreter lock released and returns what it gives. Every call that
// takes the store's lock goes through here: a thread waiting for the store while holding the
// interpreter lock would stall a request that needs the interpreter lock back for a moment (to
// look for signals) while it holds the store.
template <class Body>
auto without_gil(Body&& body) {
  using Result = std::invoke_result_t<Body>;
  RequestCount running;
  util::CallClock clock;
  PyThreadState* state = PyEval_SaveThread();
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
  try {
    if constexpr (std::is_void_v<Result>) {
      body();
      result.emplace(true);
    } else {
      result.emplace(body());
    }
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is ending; it never takes the lock back
  } catch (...) {
    failure = std::current_exception();
  }
  running.end();
  PyEval_RestoreThread(state);
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

}  // namespace quarn::python
