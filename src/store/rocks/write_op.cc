/*
 * Renders a write as text, its key and value as decimal byte lists, so binary content stays
 * printable.
 */
#include "store/rocks/write_op.h"

namespace quarn::store::rocks {
namespace {

void append_bytes(std::string& out, std::string_view bytes) {
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    // Where char is signed, byte 0xFF would print as -1 without the cast, not 255.
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
}

}  // namespace

std::string WriteOp::debug() const {
  std::string out = kind == Kind::Put ? "Put(\"" : "Delete(\"";
  out += family;
  out += "\", ";
  append_bytes(out, key);
  if (kind == Kind::Put) {
    out += ", ";
    append_bytes(out, value);
  }
  out += ')';
  return out;
}

}  // namespace quarn::store::rocks
