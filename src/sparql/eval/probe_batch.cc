/*
 * Rows are kept flat in one array beside each row's probe position, the probes are answered by one
 * dataset call, and the answers are regrouped by probe. A batch goes through clear, add for each
 * row, read when it holds probes, then take row by row, which sets the range that item() walks.
 */
#include "sparql/eval/probe_batch.h"

#include <algorithm>

namespace quarn::sparql {

void ProbeBatch::clear() {
  cells_.clear();
  probed_.clear();
  probes_.clear();
  starts_.clear();
  items_.clear();
  next_row_ = next_item_ = item_end_ = 0;
}

void ProbeBatch::add(const Row& row, std::optional<Probe> probe) {
  // Rows of one batch must share this width, since take finds a row by multiplying its position by
  // it.
  width_ = row.size();
  cells_.insert(cells_.end(), row.begin(), row.end());
  if (probe) {
    probed_.push_back(static_cast<std::int64_t>(probes_.size()));
    probes_.push_back(*probe);
  } else {
    probed_.push_back(-1);
  }
}

std::expected<void, EvalError> ProbeBatch::read(Dataset& dataset, GraphSelector graph) {
  if (probes_.size() == 1) {
    // A batch of one saves no search and would cost a reader of its own: the row is left
    // to the caller's scan.
    std::replace(probed_.begin(), probed_.end(), std::int64_t{0}, std::int64_t{-1});
    probes_.clear();
    return {};
  }
  arrived_.clear();
  auto done = dataset.quads_for_probes(probes_, graph, [&](std::size_t probe, QuadItem item) {
    arrived_.emplace_back(static_cast<std::uint32_t>(probe), std::move(item));
  });
  if (!done) return std::unexpected(EvalError{std::move(done.error().message)});
  // Each probe's items together, in the order they arrived (its scan's order).
  starts_.assign(probes_.size() + 1, 0);
  // Counts go one place up so that the sums become starts: arrivals for probes 1, 0, 1 count as 0,
  // 1, 2 and sum to 0, 1, 3.
  for (const auto& [probe, item] : arrived_) ++starts_[probe + 1];
  for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  // The write positions advance in a copy, as take still needs the starts.
  std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
  items_.resize(arrived_.size(), QuadItem(EncodedQuad{}));
  for (auto& [probe, item] : arrived_) items_[fill[probe]++] = std::move(item);
  arrived_.clear();
  return {};
}

bool ProbeBatch::take(Row& row) {
  const std::size_t at = next_row_++;
  row.assign(cells_.begin() + static_cast<std::ptrdiff_t>(at * width_),
             cells_.begin() + static_cast<std::ptrdiff_t>((at + 1) * width_));
  const std::int64_t probe = probed_[at];
  // The item range keeps its former values here, so item() is meaningful only after true.
  if (probe < 0) return false;
  next_item_ = starts_[static_cast<std::size_t>(probe)];
  item_end_ = starts_[static_cast<std::size_t>(probe) + 1];
  return true;
}

}  // namespace quarn::sparql
