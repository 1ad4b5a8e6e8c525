/*
 * Builds the two texts of a ViewError, a sentence for users and a variant-with-fields form, and
 * the byte sizes shown in the first. Both switch on the kind and read the payload alternative
 * stored for it.
 */
#include "engine/error/view_error.h"

#include <cstdio>

namespace quarn::engine {

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* units[] = {"KiB", "MiB", "GiB"};
  double x = static_cast<double>(bytes) / 1024.0;
  const char* unit = "TiB";
  // Each pass that finds 1024 or more divides again: 1536 bytes start at 1.5 and stop at KiB,
  // 1048576 start at 1024.0 and stop at MiB with 1.0. After three divisions without a stop the
  // unit stays TiB, however large the number.
  for (const char* u : units) {
    if (x < 1024.0) {
      unit = u;
      break;
    }
    x /= 1024.0;
  }
  // The largest 64-bit count prints as "16777216.0 TiB", well within the buffer.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %s", x, unit);
  return buf;
}

std::string ViewError::to_string() const {
  switch (kind_) {
    case Kind::AccessDenied:
      return "access denied by policy";
    case Kind::OverMemoryCeiling: {
      const auto& c = std::get<Ceiling>(payload_);
      return "query cancelled: the process grew " + format_byte_size(c.used) +
             " past its resting set, over the " + format_byte_size(c.limit) +
             " ceiling (raise it or remove it with --max-query-memory)";
    }
    case Kind::Storage:
      return std::get<store::StorageError>(payload_).to_string();
    case Kind::UnknownTerm:
      return "term " + std::get<core::TermId>(payload_).debug() +
             " is not in the dictionary — the store may be corrupt";
    case Kind::EphemeralExhausted:
      return "too many unknown terms in one query";
  }
  return {};
}

std::string ViewError::debug() const {
  switch (kind_) {
    case Kind::AccessDenied:
      return "AccessDenied";
    case Kind::OverMemoryCeiling: {
      const auto& c = std::get<Ceiling>(payload_);
      // Exact byte counts, where to_string rounds them to a unit.
      return "OverMemoryCeiling { used: " + std::to_string(c.used) +
             ", limit: " + std::to_string(c.limit) + " }";
    }
    case Kind::Storage:
      return "Storage(" + std::get<store::StorageError>(payload_).debug() + ")";
    case Kind::UnknownTerm:
      return "UnknownTerm(" + std::get<core::TermId>(payload_).debug() + ")";
    case Kind::EphemeralExhausted:
      return "EphemeralExhausted";
  }
  return {};
}

}  // namespace quarn::engine
