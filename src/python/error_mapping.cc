#include "python/error_mapping.h"

namespace quarn::python {

PendingError store_poisoned_error() {
  return PendingError(ErrorClass::QuarnError, "the store lock is poisoned");
}

PendingError store_closed_error() {
  return PendingError(ErrorClass::QuarnError, "this Store has been closed");
}

PendingError storage_error_to_py(const store::StorageError& error) {
  return PendingError(ErrorClass::QuarnError, error.to_string());
}

PendingError engine_error_to_py(const engine::RequestError& error) {
  const ErrorClass error_class = error.kind() == engine::RequestError::Kind::Syntax
                                     ? ErrorClass::SyntaxError
                                     : ErrorClass::QuarnError;
  return PendingError(error_class, error.to_string());
}

PendingError eval_error_to_py(const sparql::EvalError& error) {
  return PendingError(ErrorClass::QuarnError, error.message);
}

}  // namespace quarn::python
