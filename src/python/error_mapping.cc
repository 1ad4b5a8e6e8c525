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

}  // namespace quarn::python
