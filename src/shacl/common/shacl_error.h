#pragma once
// ShaclError: the one error of both SHACL engines. A store failure keeps the StorageError
// unchanged, so that its kind and text reach the caller as they are.
#include <cstddef>
#include <expected>
#include <string>
#include <optional>

#include "store/storage_error.h"

namespace quarn::shacl {

class ShaclError {
 public:
  enum class Kind { Storage, IllFormedShapes, Unsupported, TooDeep, Interrupted };

  static ShaclError storage(store::StorageError error) { return ShaclError(std::move(error)); }
  static ShaclError ill_formed_shapes(std::string text) {
    return ShaclError(Kind::IllFormedShapes, std::move(text));
  }
  static ShaclError unsupported(std::string text) {
    return ShaclError(Kind::Unsupported, std::move(text));
  }
  static ShaclError too_deep(std::size_t limit) { return ShaclError(limit); }
  // A run stopped by its cancel flag.
  static ShaclError interrupted() { return ShaclError(Kind::Interrupted, {}); }

  Kind kind() const { return kind_; }
  // The storage error of a Storage error.
  const store::StorageError& storage_error() const { return *storage_; }
  // The text of an IllFormedShapes or Unsupported error.
  const std::string& text() const { return text_; }

  // "storage i/o failed: {}" and the other StorageError texts, "ill-formed shapes graph: {}",
  // "unsupported: {}", "shape references nest more than {} deep", "the validation was
  // interrupted".
  std::string to_string() const;

 private:
  explicit ShaclError(store::StorageError error) : kind_(Kind::Storage), storage_(std::move(error)) {}
  ShaclError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  explicit ShaclError(std::size_t limit) : kind_(Kind::TooDeep), limit_(limit) {}

  Kind kind_;
  std::optional<store::StorageError> storage_;  // Storage
  std::string text_;                            // IllFormedShapes, Unsupported
  std::size_t limit_ = 0;                       // TooDeep
};

template <class T>
using ShaclResult = std::expected<T, ShaclError>;

}  // namespace quarn::shacl
