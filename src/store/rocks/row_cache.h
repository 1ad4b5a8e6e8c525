#pragma once
// RowCache: the "id2str" rows read so far, kept in memory so that decoding a term a second
// time, in the same request or a later one, costs a hash lookup instead of a RocksDB read.
// A row never changes once written under its id, so an entry stays right for as long as the
// store is open; the store clears the cache around bulk loads, the one path that can leave
// rows behind that a later open discards. Readers run in parallel under the store's read
// lock, so the cache takes its own lock.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "core/term_id.h"

namespace quarn::store::rocks {

class RowCache {
 public:
  // Past this many bytes (rows plus a per-entry overhead) the cache starts over.
  static constexpr std::size_t BYTE_LIMIT = std::size_t{96} << 20;

  std::optional<std::string> find(core::TermId id) const;
  void insert(core::TermId id, std::string_view row);
  void erase(core::TermId id);
  void clear();

 private:
  // Roughly what a map slot and a string header cost besides the row's own bytes.
  static constexpr std::size_t ENTRY_OVERHEAD = 48;

  mutable std::mutex mutex_;
  absl::flat_hash_map<core::TermId, std::string, core::TermIdHash> rows_;
  std::size_t bytes_ = 0;
};

}  // namespace quarn::store::rocks
