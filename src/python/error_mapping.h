#pragma once
// The mapping of the engine's and the store's errors to the exceptions that Python sees. Each
// function makes a pending error (class and message) without touching the interpreter.
#include <string>

#include "engine/error/request_error.h"
#include "python/pending_error.h"
#include "sparql/eval/error.h"
#include "store/storage_error.h"

namespace quarn::python {

// QuarnError "the store lock is poisoned".
PendingError store_poisoned_error();
// QuarnError "this Store has been closed".
PendingError store_closed_error();
// QuarnError with the error's text: "storage i/o failed: {}", "corrupt store: {}" or the bare
// message.
PendingError storage_error_to_py(const store::StorageError& error);
// The request error's text, as SyntaxError for a syntax error and QuarnError otherwise.
PendingError engine_error_to_py(const engine::RequestError& error);
// QuarnError with the text of an error met while an answer's rows or triples are pulled.
PendingError eval_error_to_py(const sparql::EvalError& error);

}  // namespace quarn::python
