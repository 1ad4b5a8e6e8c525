#pragma once
// Big-endian integers in byte strings: every TermId, counter and count on disk is an
// unsigned 64-bit big-endian value, so that bytewise key order is numeric order.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/term_id.h"

namespace quarn::store::rocks {

inline void append_u64(std::string& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

inline void append_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// The first 8 bytes of `bytes` (which must hold at least 8) as a big-endian value.
inline std::uint64_t read_u64(std::string_view bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

inline std::uint32_t read_u32(std::string_view bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

inline std::string u64_bytes(std::uint64_t v) {
  std::string out;
  append_u64(out, v);
  return out;
}

inline std::string id_key(core::TermId id) { return u64_bytes(id.raw()); }

}  // namespace quarn::store::rocks
