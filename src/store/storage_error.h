#pragma once
// StorageError: the error of every fallible store operation. `Io` carries the failing
// system's or database's message, `Corruption` a fixed message about data read back in an
// unexpected shape (or a misuse of the store's modes), `Unsupported` a refusal shown bare.
#include <expected>
#include <string>

namespace quarn::store {

class StorageError {
 public:
  enum class Kind { Io, Corruption, Unsupported };

  static StorageError io(std::string message) { return {Kind::Io, std::move(message)}; }
  static StorageError corruption(std::string message) {
    return {Kind::Corruption, std::move(message)};
  }
  static StorageError unsupported(std::string message) {
    return {Kind::Unsupported, std::move(message)};
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  // The text shown to users: "storage i/o failed: {}", "corrupt store: {}" or the message.
  std::string to_string() const;
  // The variant name and the quoted, escaped message: Corruption("no commit scope is open").
  std::string debug() const;

  friend bool operator==(const StorageError&, const StorageError&) = default;

 private:
  StorageError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

template <class T>
using StorageResult = std::expected<T, StorageError>;

}  // namespace quarn::store
