#pragma once
// StorageError: the error of every fallible store operation. `Io` carries the failing
// system's or database's message, `Corruption` a fixed message about data read back in an
// unexpected shape (or a misuse of the store's modes), `Unsupported` a refusal shown bare. An
// Io error or a refusal may carry the operating system's error number.
#include <expected>
#include <string>

namespace quarn::store {

class StorageError {
 public:
  enum class Kind { Io, Corruption, Unsupported };

  // `error_number`: the operating system's reason (ENOSPC, EACCES, ...), 0 when none is known.
  static StorageError io(std::string message, int error_number = 0) {
    return {Kind::Io, std::move(message), error_number};
  }
  static StorageError corruption(std::string message) {
    return {Kind::Corruption, std::move(message)};
  }
  static StorageError unsupported(std::string message, int error_number = 0) {
    return {Kind::Unsupported, std::move(message), error_number};
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  int error_number() const { return error_number_; }

  // The text shown to users: "storage i/o failed: {}", "corrupt store: {}" or the message.
  std::string to_string() const;
  // The variant name and the quoted, escaped message: Corruption("no commit scope is open").
  std::string debug() const;

  friend bool operator==(const StorageError&, const StorageError&) = default;

 private:
  StorageError(Kind kind, std::string message, int error_number = 0)
      : kind_(kind), message_(std::move(message)), error_number_(error_number) {}

  Kind kind_;
  std::string message_;
  int error_number_ = 0;
};

template <class T>
using StorageResult = std::expected<T, StorageError>;

}  // namespace quarn::store
