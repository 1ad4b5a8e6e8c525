#pragma once
// Sorted run files of the nine index orders. The spill worker turns each batch of buffered
// quads into rows, sorts them once per order and writes the distinct keys of each order as
// one run file; the merge at the end of the load reads them back. A run's key is byte for
// byte the key of the index column family of the same name.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/encoded_quad.h"
#include "store/rocks/bulk/scratch.h"
#include "store/storage_error.h"

namespace quarn::store::rocks::bulk {

// Ids of a default-graph quad (subject, predicate, object) or a named-graph quad (subject,
// predicate, object, graph), in the order of the layout that holds them.
template <std::size_t W>
using Row = std::array<std::uint64_t, W>;

struct IndexOrder {
  std::string_view name;
  // Row columns (0 subject, 1 predicate, 2 object, 3 graph) in key order.
  std::array<std::uint8_t, 4> columns;
};

inline constexpr std::array<IndexOrder, 3> TRIPLE_ORDERS = {{
    {"dspo", {0, 1, 2, 0}},
    {"dpos", {1, 2, 0, 0}},
    {"dosp", {2, 0, 1, 0}},
}};
inline constexpr std::array<IndexOrder, 6> QUAD_ORDERS = {{
    {"spog", {0, 1, 2, 3}},
    {"posg", {1, 2, 0, 3}},
    {"ospg", {2, 0, 1, 3}},
    {"gspo", {3, 0, 1, 2}},
    {"gpos", {3, 1, 2, 0}},
    {"gosp", {3, 2, 0, 1}},
}};
// The nine orders: the triple orders, then the quad orders.
inline constexpr std::size_t ORDER_COUNT = 9;
const IndexOrder& order_at(std::size_t index);
inline std::size_t order_width(std::size_t index) { return index < 3 ? 24 : 32; }

// Rows of one width with the column each element holds; sorting them under an order first
// moves every row's ids into that order's key order.
template <std::size_t W>
struct KeyedRows {
  std::vector<Row<W>> rows;
  std::array<std::uint8_t, W> layout = initial_layout();

  // Sorts the rows into the key order of `order` and drops repeated rows; false when the
  // load's cancel flag was set meanwhile (the rows are then in no particular order).
  bool sort_by(const IndexOrder& order);
  // The key of row i in the current layout: its ids as 8 big-endian bytes each.
  void key(std::size_t i, char* out) const;

 private:
  static constexpr std::array<std::uint8_t, W> initial_layout() {
    std::array<std::uint8_t, W> layout{};
    for (std::size_t i = 0; i < W; ++i) layout[i] = static_cast<std::uint8_t>(i);
    return layout;
  }
};

struct SplitRows {
  KeyedRows<3> triples;
  KeyedRows<4> quads;
};
// Default-graph quads become triple rows, the others quad rows, in input order.
SplitRows split_by_graph(std::span<const EncodedQuad> quads);

// A complete run file and the number of keys written to it.
struct RunFile {
  std::filesystem::path path;
  std::uint64_t records;
};

struct RunSet {
  std::string_view name;
  std::vector<RunFile> runs;
};

// The run files of the nine orders, in order. It owns them: dropping it unlinks every
// listed file.
class IndexRuns {
 public:
  explicit IndexRuns(std::filesystem::path dir);
  IndexRuns(IndexRuns&& other) noexcept;
  IndexRuns& operator=(IndexRuns&&) = delete;
  ~IndexRuns();

  const std::filesystem::path& dir() const { return dir_; }
  RunSet& set(std::size_t order) { return sets_[order]; }
  const RunSet& set(std::size_t order) const { return sets_[order]; }

  // Sorts a batch's rows under every order that has rows and writes one run per order.
  StorageResult<void> write_batch(SplitRows rows);

 private:
  template <std::size_t W>
  StorageResult<void> write_run(KeyedRows<W>& rows, std::size_t order);

  std::filesystem::path dir_;
  std::array<RunSet, ORDER_COUNT> sets_;
  bool owner_ = true;
};

// Fills `buffer` (a whole number of `width`-byte records long) from a run and returns the
// bytes read, a whole multiple of `width`; 0 once the run is exhausted. A run that ends
// inside a record is Corruption.
StorageResult<std::size_t> read_run_rows(ScratchReader& reader, std::span<char> buffer,
                                         std::size_t width);

}  // namespace quarn::store::rocks::bulk
