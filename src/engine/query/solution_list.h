#pragma once
// Solutions already computed, handed out as the lazy sequence of a QueryOutcome; an error,
// when there is one, comes after them.
#include <optional>
#include <vector>

#include "engine/query/query_outcome.h"

namespace quarn::engine {

class SolutionList final : public SolutionStream {
 public:
  explicit SolutionList(std::vector<sparql::Solution> rows,
                        std::optional<sparql::EvalError> error = std::nullopt)
      : rows_(std::move(rows)), error_(std::move(error)) {}

  std::optional<std::expected<sparql::Solution, sparql::EvalError>> next() override {
    if (next_ < rows_.size()) return std::move(rows_[next_++]);
    if (error_) {
      sparql::EvalError e = std::move(*error_);
      error_.reset();
      return std::unexpected(std::move(e));
    }
    return std::nullopt;
  }

 private:
  std::vector<sparql::Solution> rows_;
  std::size_t next_ = 0;
  std::optional<sparql::EvalError> error_;
};

}  // namespace quarn::engine
