#include "python/error_mapping.h"

#include <cerrno>

namespace quarn::python {

PendingError engine_error_to_py(const engine::RequestError& error) {
  using Kind = engine::RequestError::Kind;
  ErrorClass error_class = ErrorClass::QuarnError;
  switch (error.kind()) {
    case Kind::Syntax: error_class = ErrorClass::SyntaxError; break;
    case Kind::AccessDenied:
    case Kind::Policy: error_class = ErrorClass::PolicyError; break;
    case Kind::InvalidArgument: error_class = ErrorClass::ValueError; break;
    case Kind::Open: return PendingError::os_error(error.to_string(), error.error_number());
    // The store failed the request for want of memory (RocksDB's block cache refused an entry):
    // a MemoryError as any other failed allocation raises.
    case Kind::Storage:
      if (error.error_number() == ENOMEM) {
        return PendingError::without_message(ErrorClass::MemoryError);
      }
      break;
    default: break;
  }
  return PendingError(error_class, error.to_string());
}

}  // namespace quarn::python
