#pragma once
// IdRows: the rows of a bind-join answer as store ids, kept flat in fixed-size blocks (8 bytes
// per cell, nothing per row, and no second copy while the table grows), handed out as a lazy
// sequence of solutions that decodes each row's terms through the request's view only when
// the row is pulled. A term that cannot be read ends the sequence with that failure's text, the
// view's cancel flag with the interruption (each row is a step).
#include <cstdint>
#include <deque>
#include <span>

#include "engine/query/query_outcome.h"
#include "engine/view/query_view.h"
#include "util/cancel_flag.h"

namespace quarn::engine {

class IdRows final : public SolutionStream {
 public:
  IdRows(std::size_t width, QueryView& view) : width_(width), view_(view) {}

  void add(std::span<const std::uint64_t> row) {
    if (width_ == 0) ++rows_without_cells_;
    cells_.insert(cells_.end(), row.begin(), row.end());
  }
  std::size_t size() const { return width_ ? cells_.size() / width_ : rows_without_cells_; }

  std::optional<std::expected<sparql::Solution, sparql::EvalError>> next() override;

 private:
  std::size_t width_;
  QueryView& view_;
  util::CancelCheck cancel_{view_.cancel()};
  std::size_t rows_without_cells_ = 0;
  std::deque<std::uint64_t> cells_;
  std::size_t next_ = 0;  // the next row to hand out
};

}  // namespace quarn::engine
