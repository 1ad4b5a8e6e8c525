#pragma once
// ProbeTable: every match of one triple pattern, read in one scan and grouped by the ids of
// the positions that incoming rows bind, so that a join step probed once per row can look
// its matches up in a hash table instead of searching the dataset's index again for each
// row. The matches of one key keep the order of the scan; each match sits beside the place
// of the next one of its key, so a lookup reads the table's slot and then one entry per match.
// The table is open-addressed with linear probing and at most half full, so a key is nearly
// always in the slot its hash names: fetching that one slot ahead of a lookup (prefetch)
// hides the lookup's wait on memory.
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

  // Reads `scan` to its end, keying each match on the positions `keyed` marks (bit 0 the
  // subject, 1 the predicate, 2 the object). Nothing when the scan holds more than
  // `max_rows` matches or yields an error (the caller then keeps probing the index, and
  // meets any error there itself); an error only for a failed `step`. `expected_rows`, the
  // dataset's estimate, sizes the table up front, so it is not resized while it fills; keys
  // holding a subject or an object are taken to be about as many as the rows.
  template <class Step>
  static std::expected<std::optional<ProbeTable>, EvalError> read(QuadIterator& scan, unsigned keyed,
                                                                  std::size_t max_rows,
                                                                  std::size_t expected_rows, Step&& step) {
    ProbeTable table(keyed);
    const std::size_t rows = std::min(expected_rows, max_rows);
    table.entries_.reserve(rows);
    table.size_slots((keyed & 0b101u) ? rows : 0);
    // Each match's slot is prefetched PENDING matches before it is filled in.
    std::array<Triple, PENDING> pending;
    std::size_t read = 0;
    while (std::optional<QuadItem> item = scan.next()) {
      if (auto stepped = step(); !stepped) return std::unexpected(std::move(stepped.error()));
      if (!*item || read >= max_rows) return std::nullopt;
      Triple& place = pending[read++ % PENDING];
      if (read > PENDING) table.add(place);
      place = Triple{(*item)->subject, (*item)->predicate, (*item)->object};
      table.prefetch(place);
    }
    for (std::size_t i = read > PENDING ? read - PENDING : 0; i < read; ++i) table.add(pending[i % PENDING]);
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
  void prefetch(const Triple& probe) const { __builtin_prefetch(&slots_[home(key_of(probe))]); }
  // first(probe), asking as well for the memory of the match it names.
  std::uint32_t first_prefetched(const Triple& probe) const;

 private:
  explicit ProbeTable(unsigned keyed) : keyed_(keyed) {}
  Triple key_of(const Triple& t) const;
  void add(const Triple& t);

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

  unsigned keyed_;
  std::vector<Entry> entries_;  // in scan order
  std::vector<Slot> slots_;     // a power of two of them
  std::size_t keys_ = 0;
};

}  // namespace quarn::sparql
