#pragma once
// The mapping of the engine's errors to the exceptions that Python sees. It makes a pending
// error (class and message) without touching the interpreter.
#include "engine/error/request_error.h"
#include "python/pending_error.h"

namespace quarn::python {

// The request error's text, as SyntaxError for a syntax error, PolicyError for a refused
// write or a policy that cannot be prepared, ValueError for an argument the engine refuses,
// OSError for a file or directory that cannot be opened, and QuarnError otherwise.
PendingError engine_error_to_py(const engine::RequestError& error);

}  // namespace quarn::python
