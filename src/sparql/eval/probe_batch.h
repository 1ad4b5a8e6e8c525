#pragma once
// ProbeBatch: rows pulled ahead of a triple pattern's step, with the matches of their
// probes read from the dataset as one batch (Dataset::quads_for_probes), which a store whose
// every probe is an index search reads in key order. Rows come back in the order they were
// added, each with its own probe's items in its scan's order, so the step's answer and its
// order are those of one probe per row.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "sparql/dataset.h"
#include "sparql/eval/context.h"
#include "sparql/eval/error.h"

namespace quarn::sparql {

class ProbeBatch {
 public:
  // Empties the batch.
  void clear();
  // Adds a row; with a probe its matches are the probe's items, else the caller finds them.
  void add(const Row& row, std::optional<Probe> probe);
  std::size_t rows() const { return probed_.size(); }
  std::size_t probes() const { return probes_.size(); }
  // Reads the items of every probe added since the last clear (a lone probe's row is then
  // left to the caller, as one added without a probe).
  std::expected<void, EvalError> read(Dataset& dataset, GraphSelector graph);
  // Whether a row is left to take.
  bool more() const { return next_row_ < probed_.size(); }
  // Copies the next row into `row`; true when its matches are its probe's (then `item`
  // gives them), false when the caller finds them.
  bool take(Row& row);
  // The next item of the row taken last, nothing at the end of its probe's items.
  const QuadItem* item() { return next_item_ < item_end_ ? &items_[next_item_++] : nullptr; }

 private:
  std::vector<Id> cells_;  // the rows, one after the other
  std::size_t width_ = 0;
  std::vector<std::int64_t> probed_;  // per row: its probe's position, or -1
  std::vector<Probe> probes_;
  std::vector<std::uint32_t> starts_;  // per probe: where its items start in items_
  std::vector<QuadItem> items_;
  std::vector<std::pair<std::uint32_t, QuadItem>> arrived_;
  std::size_t next_row_ = 0;
  std::size_t next_item_ = 0;
  std::size_t item_end_ = 0;
};

}  // namespace quarn::sparql
