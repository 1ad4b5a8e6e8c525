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
#include "util/checked_loops.h"

namespace quarn::store {

// Sorts keys (arrays of unsigned 64-bit numbers that compare position by position) a byte at a
// time from the least significant on, skipping every byte that all the keys share: ids of one
// kind share their high bytes, so that a few sequential passes replace the log n rounds of
// mispredicted comparisons of a comparison sort. stop() is asked every SORT_STOP_STEP keys of
// each pass: once it answers true the sort gives up, false, with every key still in `keys` in
// no particular order. The scatter buffer is taken without throwing: short of memory, the
// keys are sorted in place by std::sort, which allocates nothing and is not stopped.
inline constexpr std::size_t SORT_STOP_STEP = std::size_t{1} << 16;

template <class Key, class Less, class Stop>
bool sort_keys(std::vector<Key>& keys, Less less, Stop stop) {
  constexpr std::size_t N = std::tuple_size_v<Key>;
  constexpr std::size_t DIGITS = N * 8;
  constexpr std::size_t SMALL = 1024;
  const std::size_t n = keys.size();
  // Asked before the buffer is taken: a stopped request's inserts each ask for a sort of the
  // handed keys, which took and freed a buffer as large as them every time.
  if (n >= SMALL && stop()) return false;
  std::unique_ptr<Key[]> buffer(n < SMALL ? nullptr : new (std::nothrow) Key[n]);
  if (!buffer) {
    std::sort(keys.begin(), keys.end(), less);
    return true;
  }
  // Runs f(k) for every k in [0, n) in pieces, asking stop() before each.
  auto each = [&](auto f) {
    for (std::size_t at = 0; at < n;) {
      if (stop()) return false;
      for (const std::size_t end = std::min(n, at + SORT_STOP_STEP); at < end; ++at) f(at);
    }
    return true;
  };
  // Digit d is byte d % 8 of position N - 1 - d / 8: digit 0 is the least significant.
  auto digit = [](const Key& key, std::size_t d) {
    return static_cast<std::size_t>(key[N - 1 - d / 8] >> (8 * (d % 8))) & 0xFF;
  };
  Key differs{};  // the bits in which some key differs from the first
  if (!each([&](std::size_t k) {
        for (std::size_t p = 0; p < N; ++p) differs[p] |= keys[k][p] ^ keys[0][p];
      })) {
    return false;
  }
  std::array<std::size_t, DIGITS> passes;
  std::size_t pass_count = 0;
  for (std::size_t d = 0; d < DIGITS; ++d) {
    if (digit(differs, d) != 0) passes[pass_count++] = d;
  }
  std::array<std::array<std::size_t, 256>, DIGITS> counts{};
  if (!each([&](std::size_t k) {
        for (std::size_t i = 0; i < pass_count; ++i) ++counts[i][digit(keys[k], passes[i])];
      })) {
    return false;
  }
  Key* from = keys.data();
  Key* to = buffer.get();
  bool sorted = true;
  for (std::size_t i = 0; i < pass_count && sorted; ++i) {
    std::size_t sum = 0;
    for (std::size_t& count : counts[i]) sum += std::exchange(count, sum);  // now each start
    // A pass stopped part-way has read `from` only: it still holds every key.
    sorted = each([&](std::size_t k) { to[counts[i][digit(from[k], passes[i])]++] = from[k]; });
    if (sorted) std::swap(from, to);
  }
  if (from != keys.data()) std::copy(from, from + n, keys.data());
  return sorted;
}

template <class Key, class Less>
void sort_keys(std::vector<Key>& keys, Less less) {
  sort_keys(keys, less, [] { return false; });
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
  // Whether `handed` is sorted: a job that was stopped leaves it unsorted, for whichever
  // thread applies or removes from it next to sort.
  bool handed_sorted = true;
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
    handed_sorted = handed.empty();
    known_size += handed.size();
  }
  // By comparison, in place: the sort runs while the load goes on, where the scatter buffer
  // of sort_keys would add to the load's peak memory. Gives up, the keys left unsorted, once
  // stop() answers true (asked every few thousand keys).
  template <class Stop>
  void sort_handed(Stop stop) {
    handed_sorted = handed_sorted || util::sort_until(handed.begin(), handed.end(), stop, Less());
  }
  // Merges the handed keys (sorting them first if their job did not) and frees their buffer
  // (the queue has a buffer of its own). Gives up, with the set and the handed keys as they
  // were, once stop() answers true (asked during the sort, before the merge and every
  // MERGE_STEP keys of it): false then.
  template <class Stop>
  bool apply_handed(Stop stop) {
    if (!handed_sorted && !(handed_sorted = sort_keys(handed, Less(), stop))) return false;
    if (!merge(handed, stop)) return false;
    std::vector<Key>().swap(handed);
    return true;
  }
  // Removes `keys` (sorted, each held by the set or queued; no job touches the handed keys)
  // from where each is: the set in key order; then the keys it did not hold from the handed
  // keys and the queue by one pass over each (either is sorted for it first, when any key is
  // left for it). Many keys leave the set by one walk over it that builds the tree of the keys
  // it keeps by appends (a search for each would jump all over the tree); a few are searched
  // for, each search starting where the last removal left off.
  void remove_sorted(const std::vector<Key>& keys) {
    std::vector<Key> left;
    if (keys.size() * 8 < set.size() || !remove_by_rebuild(keys, left)) {
      left.clear();
      auto at = set.end();
      for (const Key& key : keys) {
        if (at == set.end() || Compare()(*at, key) != 0) at = set.find(key);
        if (at == set.end()) {
          left.push_back(key);
        } else {
          at = set.erase(at);
        }
      }
    }
    if (!left.empty() && !handed.empty()) {
      if (!handed_sorted) sort_keys(handed, Less());
      handed_sorted = true;
      left.erase(drop_common(left, handed), left.end());
    }
    if (!left.empty()) {
      sort_keys(pending, Less());
      left.erase(drop_common(left, pending), left.end());
    }
    known_size = set.size() + handed.size();
  }
  // Applies every queued key; the handed keys are sorted. Gives up as apply_handed does (false,
  // the keys still queued or handed) once stop() answers true.
  template <class Stop>
  bool apply(Stop stop) {
    if (!handed.empty() && !apply_handed(stop)) return false;
    if (!sort_keys(pending, Less(), stop)) return false;
    if (!merge(pending, stop)) return false;
    pending.clear();
    known_size = set.size();
    return true;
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

  // The set without `keys` (sorted), built anew; the keys it did not hold into `left`. False,
  // with the set unchanged, when memory runs out for the new tree.
  bool remove_by_rebuild(const std::vector<Key>& keys, std::vector<Key>& left) {
    try {
      KeySet<Key, Compare> kept;
      auto key = keys.begin();
      for (const Key& held : set) {
        for (; key != keys.end() && Less()(*key, held); ++key) left.push_back(*key);
        if (key != keys.end() && !Less()(held, *key)) {
          ++key;  // removed
        } else {
          kept.insert(kept.end(), held);
        }
      }
      left.insert(left.end(), key, keys.end());
      set.swap(kept);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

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
