#pragma once
// CursorPool: idle scan cursors of a store, kept for the next scan of the same family.
// Making a RocksDB iterator costs about as much as the seek itself, and joins open one scan
// per row they probe; a cursor taken from the pool is only sought again. A pooled cursor is
// reused only while the database has taken no write since its iterator was made (the
// iterator reads the data as of that moment) and for a second at most (it keeps the table
// files of its moment alive, also after a compaction replaced them); others are dropped.
// Readers run in parallel under the store's read lock, so the pool takes its own lock.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "store/rocks/key_cursor.h"
#include "store/rocks/rocks_handle.h"

namespace quarn::store::rocks {

class CursorPool {
 public:
  // A cursor over [lower, upper) of the family: an idle one sought again, or a new one.
  // `lower` and `upper` are not empty.
  StorageResult<std::unique_ptr<KeyCursor>> open(const RocksHandle& db, std::string_view family,
                                                 std::string lower, std::string upper,
                                                 bool total_order, const ScanSettings& settings)
      ABSL_LOCKS_EXCLUDED(mutex_);
  // Takes back a cursor that `open` gave out, or drops it when memory is short to keep it (a
  // scan gives its cursor back from its destructor, also while a failed allocation unwinds).
  void give_back(std::string_view family, bool total_order,
                 std::unique_ptr<KeyCursor> cursor) noexcept ABSL_LOCKS_EXCLUDED(mutex_);
  // Drops every idle cursor (their iterators may not see what a bulk load ingests).
  void clear() ABSL_LOCKS_EXCLUDED(mutex_);

 private:
  // Nested joins hold about one open scan per level on the same family.
  static constexpr std::size_t IDLE_PER_FAMILY = 8;

  struct Shelf {
    std::string_view family;
    bool total_order;
    std::vector<std::unique_ptr<KeyCursor>> idle;
  };
  Shelf& shelf(std::string_view family, bool total_order) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  absl::Mutex mutex_;
  std::vector<Shelf> shelves_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace quarn::store::rocks
