/*
 * Keeps idle cursors on shelves keyed by family and ordering. A scan takes one through open, which
 * seeks it again or makes a new cursor, and hands it back through give_back. The mutex guards only
 * the shelves, so seeking and making iterators happen outside it and parallel readers wait little
 * on each other.
 */
#include "store/rocks/cursor_pool.h"

#include <new>

namespace quarn::store::rocks {

CursorPool::Shelf& CursorPool::shelf(std::string_view family, bool total_order) {
  for (Shelf& s : shelves_) {
    if (s.family == family && s.total_order == total_order) return s;
  }
  // The shelf keeps only a view of the family name, so the name's characters must outlive it.
  // Adding a shelf can move the others, so a returned reference holds only until the next call.
  return shelves_.emplace_back(Shelf{family, total_order, {}});
}

StorageResult<std::unique_ptr<KeyCursor>> CursorPool::open(const RocksHandle& db,
                                                           std::string_view family,
                                                           std::string lower, std::string upper,
                                                           bool total_order,
                                                           const ScanSettings& settings) {
  std::unique_ptr<KeyCursor> reused;
  std::vector<std::unique_ptr<KeyCursor>> stale;
  {
    absl::MutexLock lock(&mutex_);
    auto& idle = shelf(family, total_order).idle;
    // The cursor given back last is tried first. The loop ends at the first current one, so those
    // beneath it stay unchecked.
    while (!idle.empty() && !reused) {
      std::unique_ptr<KeyCursor> cursor = std::move(idle.back());
      idle.pop_back();
      if (cursor->current(db)) {
        reused = std::move(cursor);
      } else {
        stale.push_back(std::move(cursor));
      }
    }
  }
  // Stale iterators are released outside the lock.
  stale.clear();
  if (reused) {
    reused->reseek(std::move(lower), std::move(upper));
    return reused;
  }
  return KeyCursor::open(db, family, std::move(lower), std::move(upper), total_order, settings);
}

void CursorPool::give_back(std::string_view family, bool total_order,
                           std::unique_ptr<KeyCursor> cursor) noexcept {
  if (!cursor->reseekable()) return;
  absl::MutexLock lock(&mutex_);
  try {
    auto& idle = shelf(family, total_order).idle;
    if (idle.size() < IDLE_PER_FAMILY) idle.push_back(std::move(cursor));
  } catch (const std::bad_alloc&) {
    // No memory to keep it: the cursor goes, with the argument, once the lock is released.
  }
}

void CursorPool::clear() {
  std::vector<Shelf> dropped;
  {
    absl::MutexLock lock(&mutex_);
    dropped.swap(shelves_);
  }
}

}  // namespace quarn::store::rocks
