#pragma once
// ProbeTable: every match of one triple pattern, read in one scan and grouped by the ids of
// the positions that incoming rows bind, so that a join step probed once per row can look
// its matches up in memory instead of searching the dataset's index again for each row. The
// matches of one key keep the order of the scan, and each names the next one of its key.
// Two layouts, chosen once the scan is read:
// - keyed on one position whose ids lie close together (the subjects of a predicate, ids
//   handed out in load order), an array indexed by the id less the least one gives each
//   key's first match, and no key is stored. When no key has two matches (a property with
//   one value per subject) the matches stay in scan order and the array names each one:
//   one write per match builds it. Otherwise the matches are laid out by key (a counting
//   sort), so that rows that come in id order (an index scan's order) read both arrays front
//   to back;
// - otherwise an open-addressed hash table with linear probing, at most half full, so that a
//   key is nearly always in the slot its hash names.
// Either way the memory a lookup reads can be fetched ahead of it (prefetch), which hides the
// lookup's wait on memory when rows come in no particular order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include <absl/hash/hash.h>

#include "sparql/dataset.h"
#include "sparql/eval/error.h"

namespace quarn::sparql {

class ProbeTable {
 public:
  using Triple = std::array<Id, 3>;  // subject, predicate, object
  static constexpr std::uint32_t END = ~std::uint32_t{0};
  static constexpr std::size_t PENDING = 16;
  // The id range of one keyed position that takes the array layout: up to this many ids per
  // match (and a small table whatever its range).
  static constexpr std::uint64_t DENSE_IDS_PER_MATCH = 4;
  static constexpr std::uint64_t DENSE_MIN_RANGE = 1024;

  // Reads `scan` to its end, keying each match on the positions `keyed` marks (bit 0 the
  // subject, 1 the predicate, 2 the object). Nothing when the scan holds more than
  // `max_rows` matches or yields an error (the caller then keeps probing the index, and
  // meets any error there itself); an error only for a failed `step`. `expected_rows`, the
  // dataset's estimate, reserves the matches' room up front.
  template <class Step>
  static std::expected<std::optional<ProbeTable>, EvalError> read(QuadIterator& scan, unsigned keyed,
                                                                  std::size_t max_rows,
                                                                  std::size_t expected_rows, Step&& step) {
    ProbeTable table(keyed);
    table.entries_.reserve(std::min(expected_rows, max_rows));
    while (std::optional<QuadItem> item = scan.next()) {
      if (auto stepped = step(); !stepped) return std::unexpected(std::move(stepped.error()));
      if (!*item || table.entries_.size() >= max_rows) return std::nullopt;
      table.entries_.push_back(Entry{Triple{(*item)->subject, (*item)->predicate, (*item)->object}, END});
    }
    table.index();
    return std::optional<ProbeTable>(std::move(table));
  }

  unsigned keyed() const { return keyed_; }
  // The first match whose keyed positions hold the ids of `probe` (its other positions are
  // ignored), or END.
  std::uint32_t first(const Triple& probe) const;
  // The match after `at` with the same key, or END.
  std::uint32_t after(std::uint32_t at) const { return entries_[at].next; }
  const Triple& at(std::uint32_t at) const { return entries_[at].triple; }
  // Asks the processor for the memory a later first(probe) reads, so that lookups made in
  // no particular order need not each wait for it.
  void prefetch(const Triple& probe) const;
  // first(probe), asking as well for the memory of the match it names.
  std::uint32_t first_prefetched(const Triple& probe) const;

 private:
  explicit ProbeTable(unsigned keyed) : keyed_(keyed) {}
  Triple key_of(const Triple& t) const;
  // Lays the matches read out in one of the two layouts.
  void index();
  void index_dense(unsigned position, Id least, std::uint64_t range);
  // Whether no key of the array layout has two matches; then the array names each key's
  // only match.
  bool keys_unique() const;
  void index_unique();
  void index_hashed();

  // The key's ids mixed as integers (cheaper than hashing their 24 bytes as a string).
  struct KeyHash {
    std::size_t operator()(const Triple& t) const {
      return absl::Hash<std::uint64_t>{}(t[0] * 0x9E3779B97F4A7C15u ^ t[1] * 0xC2B2AE3D27D4EB4Fu ^ t[2]);
    }
  };
  struct Entry {
    Triple triple;
    std::uint32_t next;  // the next match of the same key, or END
  };
  // A key with the first and last of its matches; free while `head` is END.
  struct Slot {
    Triple key{};
    std::uint32_t head = END;
    std::uint32_t tail = END;
  };

  std::size_t home(const Triple& key) const { return KeyHash{}(key) & (slots_.size() - 1); }
  // The place of the slot holding `key`, or of the free slot where it goes.
  std::size_t slot_of(const Triple& key) const;
  // Room for `keys` keys at most half full (16 slots at least), the keys placed anew.
  void size_slots(std::size_t keys);
  void add(std::uint32_t index);
  // The array layout's place of a probe's key, or nothing outside the range.
  std::optional<std::uint64_t> dense_place(const Triple& probe) const {
    const std::uint64_t place = probe[dense_position_] - least_;
    if (place >= range_) return std::nullopt;
    return place;
  }

  unsigned keyed_;
  std::vector<Entry> entries_;  // in scan order, or by key in the array layout
  // Hash layout: a power of two of slots.
  std::vector<Slot> slots_;
  std::size_t keys_ = 0;
  // Array layout (when starts_ is not empty), over the ids least_ up to least_ + range_: the
  // only match of the id least_ + k is entries_[starts_[k]] (END for none) when `unique_`,
  // else its matches are entries_[starts_[k]] up to entries_[starts_[k + 1]].
  std::vector<std::uint32_t> starts_;
  std::uint64_t range_ = 0;
  bool unique_ = false;
  unsigned dense_position_ = 0;
  Id least_ = 0;
};

}  // namespace quarn::sparql
