#pragma once
// PendingError: an exception class and message, made without touching the interpreter so that
// work running with the interpreter lock released can fail; it becomes a Python exception only
// when the call holds the lock again.
#include <cstdint>
#include <optional>
#include <string>

#include "python/py_result.h"

namespace quarn::python {

enum class ErrorClass : std::uint8_t {
  QuarnError,
  SyntaxError,
  PolicyError,
  ValueError,
  TypeError,
  KeyError,
  OSError,
  OverflowError,
  NotImplementedError,
  MemoryError,
};

class PendingError {
 public:
  PendingError(ErrorClass error_class, std::string message)
      : class_(error_class), message_(std::move(message)) {}
  // An error raised without arguments.
  static PendingError without_message(ErrorClass error_class) { return PendingError(error_class); }
  // An OSError for a failure the operating system reported as `error_number` (0: none): it is
  // raised as the OSError subclass Python gives that number (FileNotFoundError for ENOENT,
  // IsADirectoryError for EISDIR, ...), with `errno` set and `message` as its whole text.
  static PendingError os_error(std::string message, int error_number) {
    PendingError error(ErrorClass::OSError, std::move(message));
    error.error_number_ = error_number;
    return error;
  }

  ErrorClass error_class() const { return class_; }
  const std::optional<std::string>& message() const { return message_; }

  // With the interpreter lock held: creates the exception (the message as its single argument,
  // or no argument; for an os_error, of the subclass its number selects and with `errno` set)
  // and sets it as the current exception.
  Raised raise() const;
  // raise(), wrapped for a `return` in a function returning PyResult.
  std::unexpected<Raised> raise_unexpected() const { return std::unexpected(raise()); }

 private:
  explicit PendingError(ErrorClass error_class) : class_(error_class) {}

  ErrorClass class_;
  std::optional<std::string> message_;
  int error_number_ = 0;
};

}  // namespace quarn::python
