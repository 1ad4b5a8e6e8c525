#pragma once
// ProbeTable: every match of one triple pattern, read in one scan and grouped by the ids of
// the positions that incoming rows bind, so that a join step probed once per row can look
// its matches up in a hash table instead of searching the dataset's index again for each
// row. The matches of one key keep the order of the scan; each match sits beside the place
// of the next one of its key, so a lookup reads the table's slot and then one entry per match.
#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include "sparql/dataset.h"
#include "sparql/eval/error.h"

namespace quarn::sparql {

class ProbeTable {
 public:
  using Triple = std::array<Id, 3>;  // subject, predicate, object
  static constexpr std::uint32_t END = ~std::uint32_t{0};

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
    if (keyed & 0b101u) table.chains_.reserve(rows);
    while (std::optional<QuadItem> item = scan.next()) {
      if (auto stepped = step(); !stepped) return std::unexpected(std::move(stepped.error()));
      if (!*item || table.entries_.size() >= max_rows) return std::nullopt;
      table.add(Triple{(*item)->subject, (*item)->predicate, (*item)->object});
    }
    return std::optional<ProbeTable>(std::move(table));
  }

  unsigned keyed() const { return keyed_; }
  // The first match whose keyed positions hold the ids of `probe` (its other positions are
  // ignored), or END.
  std::uint32_t first(const Triple& probe) const;
  // The match after `at` with the same key, or END.
  std::uint32_t after(std::uint32_t at) const { return entries_[at].next; }
  const Triple& at(std::uint32_t at) const { return entries_[at].triple; }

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
  struct KeyEq {
    bool operator()(const Triple& a, const Triple& b) const {
      return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
  };
  struct Entry {
    Triple triple;
    std::uint32_t next;  // the next match of the same key, or END
  };
  struct Chain {
    std::uint32_t head;
    std::uint32_t tail;
  };

  unsigned keyed_;
  std::vector<Entry> entries_;  // in scan order
  absl::flat_hash_map<Triple, Chain, KeyHash, KeyEq> chains_;
};

}  // namespace quarn::sparql
