/*
 * Renders a store error as text, either prefixed by kind or as a quoted, escaped debug form.
 */
#include "store/storage_error.h"

#include <cstdio>

namespace quarn::store {

std::string StorageError::to_string() const {
  switch (kind_) {
    case Kind::Io: return "storage i/o failed: " + message_;
    case Kind::Corruption: return "corrupt store: " + message_;
    case Kind::Unsupported: return message_;
  }
  return message_;
}

std::string StorageError::debug() const {
  std::string out;
  switch (kind_) {
    case Kind::Io: out = "Io(\""; break;
    case Kind::Corruption: out = "Corruption(\""; break;
    case Kind::Unsupported: out = "Unsupported(\""; break;
  }
  // Read as unsigned, bytes from 0x80 up don't turn negative and pass the control test below, so
  // UTF-8 goes through unchanged.
  for (unsigned char c : message_) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\")";
  return out;
}

}  // namespace quarn::store
