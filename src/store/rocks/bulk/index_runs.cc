/*
 * Sorts batches of quads into run files of fixed-width keys, one file per index order, and reads
 * such files back in blocks. A batch is first split by graph, then the same rows are permuted,
 * sorted and written once for each order of their width. Finished files are listed per order in
 * the run set, which unlinks them when destroyed.
 */
#include "store/rocks/bulk/index_runs.h"

#include <algorithm>
#include <functional>

#include "store/rocks/bulk/interruptible_sort.h"
#include "store/rocks/bulk/worker_thread.h"
#include "util/cancel_flag.h"

namespace quarn::store::rocks::bulk {

const IndexOrder& order_at(std::size_t index) {
  // Index 2 is "dosp", index 3 is the first quad order, "spog", and index 6 is "gspo". The index
  // must be below ORDER_COUNT.
  return index < TRIPLE_ORDERS.size() ? TRIPLE_ORDERS[index]
                                      : QUAD_ORDERS[index - TRIPLE_ORDERS.size()];
}

// Works from whatever layout the last sort left, so one set of rows can go through the orders in
// turn. From dpos (1,2,0) to dosp (2,0,1), `from` is {1,2,0}: a row (p,o,s) becomes (o,s,p).
// Triples read only the first three columns of an order; the fourth is padding.
template <std::size_t W>
bool KeyedRows<W>::sort_by(const IndexOrder& order) {
  // Where each column of the order sits in the current layout.
  std::array<std::uint8_t, W> from{};
  for (std::size_t i = 0; i < W; ++i) {
    from[i] = static_cast<std::uint8_t>(
        std::find(layout.begin(), layout.end(), order.columns[i]) - layout.begin());
  }
  for (Row<W>& row : rows) {
    Row<W> old = row;
    for (std::size_t i = 0; i < W; ++i) row[i] = old[from[i]];
  }
  // Set before the sort, so that the layout matches the rows even when the sort is interrupted.
  for (std::size_t i = 0; i < W; ++i) layout[i] = order.columns[i];
  if (rows.size() < 2) return true;
  if (!interruptible_sort(rows.begin(), rows.end(), std::less<>(), util::current_cancel_flag_set)) {
    return false;
  }
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return true;
}

template <std::size_t W>
void KeyedRows<W>::key(std::size_t i, char* out) const {
  for (std::size_t c = 0; c < W; ++c) {
    std::uint64_t v = rows[i][c];
    // The highest byte comes first so that the merge's memcmp orders keys as the ids order
    // numerically: 258 ends in bytes 1, 2.
    for (int b = 7; b >= 0; --b) {
      out[8 * c + static_cast<std::size_t>(b)] = static_cast<char>(v);
      v >>= 8;
    }
  }
}

template struct KeyedRows<3>;
template struct KeyedRows<4>;

SplitRows split_by_graph(std::span<const EncodedQuad> quads) {
  SplitRows split;
  for (const EncodedQuad& q : quads) {
    if (q.graph_name) {
      split.quads.rows.push_back(
          {q.subject.raw(), q.predicate.raw(), q.object.raw(), q.graph_name->raw()});
    } else {
      split.triples.rows.push_back({q.subject.raw(), q.predicate.raw(), q.object.raw()});
    }
  }
  return split;
}

IndexRuns::IndexRuns(std::filesystem::path dir) : dir_(std::move(dir)) {
  for (std::size_t i = 0; i < ORDER_COUNT; ++i) sets_[i].name = order_at(i).name;
}

IndexRuns::IndexRuns(IndexRuns&& other) noexcept
    : dir_(std::move(other.dir_)), sets_(std::move(other.sets_)), owner_(other.owner_) {
  // Only the new owner may unlink the files.
  other.owner_ = false;
}

IndexRuns::~IndexRuns() {
  if (!owner_) return;
  for (const RunSet& set : sets_) {
    for (const RunFile& run : set.runs) remove_scratch_file(run.path);
  }
}

template <std::size_t W>
StorageResult<void> IndexRuns::write_run(KeyedRows<W>& rows, std::size_t order) {
  // A load interrupted meanwhile writes no more runs.
  RunSet& set = sets_[order];
  if (!rows.sort_by(order_at(order))) return std::unexpected(interrupted_error());
  std::filesystem::path path =
      dir_ / (std::string(set.name) + "." + std::to_string(set.runs.size()) + ".run");
  auto writer = ScratchWriter::create(path);
  if (!writer) return std::unexpected(std::move(writer).error());
  char key[8 * W];
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    // Reads the flag first at row 65535, then every 65536 rows.
    if ((i & 0xFFFF) == 0xFFFF && util::current_cancel_flag_set()) {
      return std::unexpected(interrupted_error());
    }
    rows.key(i, key);
    auto written = writer->write(std::string_view(key, sizeof key));
    if (!written) return written;
  }
  auto finished = writer->finish();
  if (!finished) return finished;
  // Listed only once finished, so the merge opens no partial run. The size is taken after
  // duplicates were dropped, and RunSource checks its row count against it.
  set.runs.push_back({std::move(path), rows.rows.size()});
  return {};
}

StorageResult<void> IndexRuns::write_batch(SplitRows rows) {
  if (!rows.triples.rows.empty()) {
    for (std::size_t i = 0; i < TRIPLE_ORDERS.size(); ++i) {
      auto written = write_run(rows.triples, i);
      if (!written) return written;
    }
  }
  rows.triples.rows = {};
  if (!rows.quads.rows.empty()) {
    for (std::size_t i = 0; i < QUAD_ORDERS.size(); ++i) {
      auto written = write_run(rows.quads, TRIPLE_ORDERS.size() + i);
      if (!written) return written;
    }
  }
  return {};
}

// A run cut exactly between two rows passes here; RunSource finds it by the row count.
StorageResult<std::size_t> read_run_rows(ScratchReader& reader, std::span<char> buffer,
                                         std::size_t width) {
  auto got = reader.read(buffer.data(), buffer.size());
  if (!got) return got;
  if (*got % width != 0) {
    return std::unexpected(StorageError::corruption(
        "a sort run ended mid-row: " + std::to_string(*got) + " bytes is not a multiple of " +
        std::to_string(width)));
  }
  return *got;
}

}  // namespace quarn::store::rocks::bulk
