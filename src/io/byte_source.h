#pragma once
// A pull source of bytes: what every RDF parser reads.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

namespace quarn::io {

// A failed read: the input's own description of the failure.
struct ReadError {
  std::string message;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `out`; 0 means the end of the input.
  virtual std::expected<std::size_t, ReadError> read(char* out, std::size_t size) = 0;
};

}  // namespace quarn::io
