#pragma once
// ProbeTable: every match of one triple pattern, read in one scan and grouped by the ids of
// the positions that incoming rows bind, so that a join step probed once per row can look
// its matches up in a hash table instead of searching the dataset's index again for each
// row. The matches of one key keep the order of the scan.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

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
  // meets any error there itself); an error only for a failed `step`.
  template <class Step>
  static std::expected<std::optional<ProbeTable>, EvalError> read(QuadIterator& scan, unsigned keyed,
                                                                  std::size_t max_rows, Step&& step) {
    ProbeTable table(keyed);
    while (std::optional<QuadItem> item = scan.next()) {
      if (auto stepped = step(); !stepped) return std::unexpected(std::move(stepped.error()));
      if (!*item || table.triples_.size() >= max_rows) return std::nullopt;
      table.add(Triple{(*item)->subject, (*item)->predicate, (*item)->object});
    }
    return std::optional<ProbeTable>(std::move(table));
  }

  unsigned keyed() const { return keyed_; }
  // The first match whose keyed positions hold the ids of `probe` (its other positions are
  // ignored), or END.
  std::uint32_t first(const Triple& probe) const;
  // The match after `at` with the same key, or END.
  std::uint32_t after(std::uint32_t at) const { return next_[at]; }
  const Triple& at(std::uint32_t at) const { return triples_[at]; }

 private:
  explicit ProbeTable(unsigned keyed) : keyed_(keyed) {}
  Triple key_of(const Triple& t) const;
  void add(const Triple& t);

  struct Chain {
    std::uint32_t head;
    std::uint32_t tail;
  };

  unsigned keyed_;
  std::vector<Triple> triples_;
  std::vector<std::uint32_t> next_;  // per match: the next match of its key
  absl::flat_hash_map<Triple, Chain> chains_;
};

}  // namespace quarn::sparql
