#pragma once
// DeferredSet: an index set whose inserts are queued and applied in sorted batches. Keys of a
// secondary index arrive in no useful order, and one insert into a large tree walks several
// nodes far apart in memory. A queue that has grown to the size of the set is merged
// with the set into a new tree built by appends in key order (sequential work, and full
// nodes); a small queue is inserted in key order, so that consecutive inserts share the
// upper nodes in cache. The queue is applied when it is full, and before the set is read or
// changed otherwise (see QuadIndex::settle). A full queue may be handed over and sorted on
// another thread while new keys queue up (QuadIndex's background job).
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
  // A full queue handed over to be sorted on another thread (QuadIndex's job), which alone
  // touches it until it has ended; then merged by apply_handed. The merge stays on the
  // writing thread, so the trees are allocated where they always were.
  std::vector<Key> handed;
  // The size of `set` once the handed keys are in.
  std::size_t known_size = 0;

  // Queues the key; true when the queue is full and is to be applied.
  [[nodiscard]] bool add(const Key& key) {
    pending.push_back(key);
    return pending.size() >= std::max(MIN_BATCH, known_size);
  }
  // Moves the queue to `handed`, which must be empty, for sort_handed on another thread.
  void hand_over() {
    handed.swap(pending);
    known_size += handed.size();
  }
  void sort_handed() { std::sort(handed.begin(), handed.end(), Less()); }
  // Merges the sorted handed keys and frees their buffer (the queue has a buffer of its own).
  void apply_handed() {
    merge(handed);
    std::vector<Key>().swap(handed);
  }
  // Applies every queued key; the handed keys are sorted.
  void apply() {
    if (!handed.empty()) apply_handed();
    std::sort(pending.begin(), pending.end(), Less());
    merge(pending);
    pending.clear();
    known_size = set.size();
  }

 private:
  struct Less {
    bool operator()(const Key& a, const Key& b) const { return Compare()(a, b) < 0; }
  };
  // Adds `keys` (sorted, none of them in the set) to the set; the set is unchanged or holds
  // them all when it fails.
  void merge(const std::vector<Key>& keys) {
    if (keys.empty()) return;
    if (keys.size() * 8 < set.size()) {
      for (const Key& key : keys) set.insert(key);
      return;
    }
    KeySet<Key, Compare> merged;
    auto queued = keys.begin();
    for (const Key& key : set) {
      for (; queued != keys.end() && Less()(*queued, key); ++queued)
        merged.insert(merged.end(), *queued);
      merged.insert(merged.end(), key);
    }
    for (; queued != keys.end(); ++queued) merged.insert(merged.end(), *queued);
    set.swap(merged);
  }
};

}  // namespace quarn::store
