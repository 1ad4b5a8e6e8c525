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
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "store/key_set.h"

namespace quarn::store {

// Sorts keys (arrays of unsigned 64-bit numbers that compare position by position) a byte at a
// time from the least significant on, skipping every byte that all the keys share: ids of one
// kind share their high bytes, so that a few sequential passes replace the log n rounds of
// mispredicted comparisons of a comparison sort. The scatter buffer is taken without throwing:
// short of memory, the keys are sorted in place by comparison.
template <class Key, class Less>
void sort_keys(std::vector<Key>& keys, Less less) {
  constexpr std::size_t N = std::tuple_size_v<Key>;
  constexpr std::size_t DIGITS = N * 8;
  constexpr std::size_t SMALL = 1024;
  const std::size_t n = keys.size();
  std::unique_ptr<Key[]> buffer(n < SMALL ? nullptr : new (std::nothrow) Key[n]);
  if (!buffer) {
    std::sort(keys.begin(), keys.end(), less);
    return;
  }
  // Digit d is byte d % 8 of position N - 1 - d / 8: digit 0 is the least significant.
  auto digit = [](const Key& key, std::size_t d) {
    return static_cast<std::size_t>(key[N - 1 - d / 8] >> (8 * (d % 8))) & 0xFF;
  };
  Key differs{};  // the bits in which some key differs from the first
  for (const Key& key : keys) {
    for (std::size_t p = 0; p < N; ++p) differs[p] |= key[p] ^ keys[0][p];
  }
  std::array<std::size_t, DIGITS> passes;
  std::size_t pass_count = 0;
  for (std::size_t d = 0; d < DIGITS; ++d) {
    if (digit(differs, d) != 0) passes[pass_count++] = d;
  }
  std::array<std::array<std::size_t, 256>, DIGITS> counts{};
  for (const Key& key : keys) {
    for (std::size_t i = 0; i < pass_count; ++i) ++counts[i][digit(key, passes[i])];
  }
  Key* from = keys.data();
  Key* to = buffer.get();
  for (std::size_t i = 0; i < pass_count; ++i) {
    std::size_t sum = 0;
    for (std::size_t& count : counts[i]) sum += std::exchange(count, sum);  // now each start
    for (std::size_t k = 0; k < n; ++k) to[counts[i][digit(from[k], passes[i])]++] = from[k];
    std::swap(from, to);
  }
  if (from != keys.data()) std::copy(from, from + n, keys.data());
}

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
    const std::size_t full = std::max(MIN_BATCH, known_size);
    // A queue growing long gets its full size at once: grown by doubling, it would hold its
    // old and its new buffer together, half as much again as the full queue at the end.
    if (pending.size() == pending.capacity() && pending.size() >= MIN_BATCH / 8)
      pending.reserve(full);
    pending.push_back(key);
    return pending.size() >= full;
  }
  // Moves the queue to `handed`, which must be empty, for sort_handed on another thread.
  void hand_over() {
    handed.swap(pending);
    known_size += handed.size();
  }
  // By comparison, in place: the sort runs while the load goes on, where the scatter buffer
  // of sort_keys would add to the load's peak memory.
  void sort_handed() { std::sort(handed.begin(), handed.end(), Less()); }
  // Merges the sorted handed keys and frees their buffer (the queue has a buffer of its own).
  // Gives up, with the set and the handed keys as they were, once stop() answers true (asked
  // before the merge and every MERGE_STEP keys of it): false then.
  template <class Stop>
  bool apply_handed(Stop stop) {
    if (!merge(handed, stop)) return false;
    std::vector<Key>().swap(handed);
    return true;
  }
  void apply_handed() { apply_handed([] { return false; }); }
  // Removes `keys` (sorted, each held by the set or queued, handed keys sorted) from where each
  // is: the set in key order, each search starting where the last removal left off; then the
  // keys it did not hold from the handed keys and the queue by one pass over each (the queue
  // is sorted for it, when any key is left for it).
  void remove_sorted(const std::vector<Key>& keys) {
    std::vector<Key> left;
    auto at = set.end();
    for (const Key& key : keys) {
      if (at == set.end() || Compare()(*at, key) != 0) at = set.find(key);
      if (at == set.end()) {
        left.push_back(key);
      } else {
        at = set.erase(at);
      }
    }
    left.erase(drop_common(left, handed), left.end());
    if (!left.empty()) {
      sort_keys(pending, Less());
      left.erase(drop_common(left, pending), left.end());
    }
    known_size = set.size() + handed.size();
  }
  // Applies every queued key; the handed keys are sorted.
  void apply() {
    if (!handed.empty()) apply_handed();
    sort_keys(pending, Less());
    merge(pending);
    pending.clear();
    known_size = set.size();
  }

 private:
  struct Less {
    bool operator()(const Key& a, const Key& b) const { return Compare()(a, b) < 0; }
  };
  // Removes from both sorted vectors the keys they share, in place, by one pass over both;
  // `keys` then ends at the returned position (`queue` is shortened in place).
  static typename std::vector<Key>::iterator drop_common(std::vector<Key>& keys,
                                                         std::vector<Key>& queue) {
    auto kept_key = keys.begin();
    auto kept_queued = queue.begin();
    auto queued = queue.begin();
    for (auto key = keys.begin(); key != keys.end(); ++key) {
      for (; queued != queue.end() && Less()(*queued, *key); ++queued) *kept_queued++ = *queued;
      if (queued != queue.end() && !Less()(*key, *queued)) {
        ++queued;  // in both: dropped from both
      } else {
        *kept_key++ = *key;
      }
    }
    kept_queued = std::copy(queued, queue.end(), kept_queued);
    queue.erase(kept_queued, queue.end());
    return kept_key;
  }
  static constexpr std::size_t MERGE_STEP = std::size_t{1} << 15;

  // Adds `keys` (sorted, none of them in the set) to the set; the set is unchanged or holds
  // them all when it fails. A merge into a new tree gives up (false, the set unchanged) once
  // stop() answers true; a few keys added to a large set are not stopped.
  template <class Stop>
  bool merge(const std::vector<Key>& keys, Stop stop) {
    if (keys.empty()) return true;
    if (keys.size() * 8 < set.size()) {
      for (const Key& key : keys) set.insert(key);
      return true;
    }
    if (stop()) return false;
    KeySet<Key, Compare> merged;
    std::size_t until_stop = MERGE_STEP;
    auto queued = keys.begin();
    for (const Key& key : set) {
      for (; queued != keys.end() && Less()(*queued, key); ++queued)
        merged.insert(merged.end(), *queued);
      merged.insert(merged.end(), key);
      if (--until_stop == 0) {
        if (stop()) return false;
        until_stop = MERGE_STEP;
      }
    }
    for (; queued != keys.end(); ++queued) merged.insert(merged.end(), *queued);
    set.swap(merged);
    return true;
  }
  void merge(const std::vector<Key>& keys) { merge(keys, [] { return false; }); }
};

}  // namespace quarn::store
