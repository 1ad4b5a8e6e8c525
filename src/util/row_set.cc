#include "util/row_set.h"

#include <cstring>
#include <string_view>

#include "util/hash.h"

namespace quarn::util {

RowSet::RowSet(std::size_t width)
    : width_(width), rows_per_block_(std::max<std::size_t>(1, BLOCK_IDS / std::max<std::size_t>(width, 1))) {}

std::size_t RowSet::hash(Ids row) {
  return hash_bytes(std::string_view(reinterpret_cast<const char*>(row.data()), row.size_bytes()));
}

std::pair<std::uint64_t, bool> RowSet::place(Ids row) {
  const std::size_t h = hash(row);
  if (auto found = index_.find(row, h)) return {*found, false};
  const std::uint64_t at = rows_;
  if (at / rows_per_block_ == blocks_.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(rows_per_block_ * width_));
  }
  if (width_) std::memcpy(blocks_.back().get() + (at % rows_per_block_) * width_, row.data(), row.size_bytes());
  // The row is in its block before the index, whose growth rehashes the rows it holds; a
  // failure leaves the row uncounted, and the next one takes its place.
  index_.insert(at, h);
  ++rows_;
  return {at, true};
}

}  // namespace quarn::util
