#pragma once
// DeferredSet: an index set whose inserts are queued and applied in sorted batches. Keys of a
// secondary index arrive in no useful order, and one insert into a large tree walks several
// nodes far apart in memory. A queue that has grown to the size of the set is merged
// with the set into a new tree built by appends in key order (sequential work, and full
// nodes); a small queue is inserted in key order, so that consecutive inserts share the
// upper nodes in cache. The queue is applied when it is full, and before the set is read or
// changed otherwise (see QuadIndex::settle).
#include <algorithm>
#include <cstddef>
#include <vector>

#include "store/key_set.h"

namespace quarn::store {

template <class Key, class Compare>
struct DeferredSet {
  static constexpr std::size_t MIN_BATCH = std::size_t{1} << 18;

  KeySet<Key, Compare> set;
  std::vector<Key> pending;  // keys that the set does not hold

  void add(const Key& key) {
    pending.push_back(key);
    if (pending.size() >= std::max(MIN_BATCH, set.size())) apply();
  }

  struct Less {
    bool operator()(const Key& a, const Key& b) const { return Compare()(a, b) < 0; }
  };

  void apply() {
    std::sort(pending.begin(), pending.end(), Less());
    if (pending.size() * 8 < set.size()) {
      for (const Key& key : pending) set.insert(key);
    } else {
      KeySet<Key, Compare> merged;
      auto queued = pending.begin();
      for (const Key& key : set) {
        for (; queued != pending.end() && Less()(*queued, key); ++queued)
          merged.insert(merged.end(), *queued);
        merged.insert(merged.end(), key);
      }
      for (; queued != pending.end(); ++queued) merged.insert(merged.end(), *queued);
      set.swap(merged);
    }
    pending.clear();
  }
};

}  // namespace quarn::store
