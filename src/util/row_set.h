#pragma once
// RowSet: a set of rows of 64-bit ids, all of one width (DISTINCT, the keys of groups), each
// with its place: the rows count from 0 in the order they were added. The rows are kept in
// blocks that are only ever appended to, found through a PartedIndex: growing the set never
// rehashes more than a small part of it at once, dropping it frees a few blocks rather than
// one allocation per row, and a failed allocation leaves it as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "util/parted_index.h"

namespace quarn::util {

class RowSet {
 public:
  explicit RowSet(std::size_t width);
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;

  // The place of a row (of the set's width), and whether it is new; a new row is kept.
  std::pair<std::uint64_t, bool> place(std::span<const std::uint64_t> row);
  // Whether the row is new; a new row is kept.
  bool insert(std::span<const std::uint64_t> row) { return place(row).second; }
  std::size_t size() const { return rows_; }
  // The row at a place below size().
  std::span<const std::uint64_t> row(std::uint64_t place) const {
    return {blocks_[place / rows_per_block_].get() + (place % rows_per_block_) * width_, width_};
  }

 private:
  static constexpr std::size_t BLOCK_IDS = std::size_t{1} << 16;
  using Ids = std::span<const std::uint64_t>;

  static std::size_t hash(Ids row);

  struct RowHash {
    using is_transparent = void;
    const RowSet* owner;
    std::size_t operator()(Ids row) const { return hash(row); }
    std::size_t operator()(std::uint64_t place) const { return hash(owner->row(place)); }
  };
  struct RowEq {
    using is_transparent = void;
    const RowSet* owner;
    Ids view(Ids row) const { return row; }
    Ids view(std::uint64_t place) const { return owner->row(place); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      Ids x = view(a), y = view(b);
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
  };

  std::size_t width_;
  std::size_t rows_per_block_;
  std::size_t rows_ = 0;
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  PartedIndex<RowHash, RowEq> index_{RowHash{this}, RowEq{this}};
};

}  // namespace quarn::util
