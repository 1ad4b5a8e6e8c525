#pragma once
// Interruption: lets a signal stop a store request that runs with the interpreter lock
// released. Python runs signal handlers on the main thread only, and only while it holds the
// interpreter lock; so on the main thread the request's cancel flag polls every POLL_INTERVAL:
// it takes the lock back for a moment and runs the pending handlers. A handler that raises
// (SIGINT's default one raises KeyboardInterrupt) cancels the request, whose loops then stop
// and fail as on any other failure (an update aborts its commit scope, locks are released on
// the way out); the handler's exception is kept and raised in place of the request's outcome.
// On other threads no flag is made and nothing polls. The flag is the thread's current one
// (util::current_cancel_flag) while the Interruption lives, so that a wait for the store's
// lock looks for signals too.
#include <Python.h>

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

#include "engine/error/request_error.h"
#include "python/error_mapping.h"
#include "python/gil.h"
#include "python/pending_error.h"
#include "python/py_result.h"
#include "util/cancel_flag.h"

namespace quarn::python {

class Interruption {
 public:
  static constexpr std::chrono::milliseconds POLL_INTERVAL{30};

  // With the interpreter lock held, on the thread that runs the request.
  Interruption();
  // With the interpreter lock held; drops a kept exception that was not raised.
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // The request's cancel flag; null off the main thread.
  util::CancelFlag* flag() { return flag_.get(); }

  // With the interpreter lock held, after the request: whether a signal handler raised while
  // it ran; if so its exception is set again as the current exception.
  bool reraise();

 private:
  bool poll();

  std::unique_ptr<util::CancelFlag> flag_;
  // The flag as the thread's current one, for the work that is handed no flag.
  std::optional<util::CurrentCancelFlag> current_;
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

// A request's error as the exception to raise.
inline const PendingError& pending_error(const PendingError& error) { return error; }
inline PendingError pending_error(const engine::RequestError& error) {
  return engine_error_to_py(error);
}

// Every call that reaches the store's lock: runs body(flag) with the interpreter lock released
// (without_gil) under an Interruption, `flag` being its cancel flag (null off the main thread).
// body returns std::expected<T, E> with E a RequestError or a PendingError. When a signal
// handler raised meanwhile, its exception is raised; otherwise body's error, or its value.
template <class Body>
auto interruptible(Body&& body)
    -> PyResult<typename std::invoke_result_t<Body, util::CancelFlag*>::value_type> {
  Interruption interruption;
  auto result = without_gil([&] { return body(interruption.flag()); });
  if (interruption.reraise()) return raised();
  if (!result) return pending_error(result.error()).raise_unexpected();
  if constexpr (!std::is_void_v<typename decltype(result)::value_type>) return std::move(*result);
  else return {};
}

// Records the main thread's identity; called once when the module is executed.
bool remember_main_thread();

}  // namespace quarn::python
