/*
 * Turns one stored row of ids into a solution per pull. next_ is the sole cursor, and moving it to
 * size() makes every later call return nothing after an interruption or a failed decode.
 */
#include "engine/query/id_rows.h"

#include "sparql/eval/evaluator.h"

namespace quarn::engine {

std::optional<std::expected<sparql::Solution, sparql::EvalError>> IdRows::next() {
  if (next_ >= size()) return std::nullopt;
  if (cancel_.step()) {
    next_ = size();  // the interruption ends the sequence
    return std::unexpected(sparql::EvalError{sparql::INTERRUPTED});
  }
  // With a width of 3, row 2 starts at cell 6.
  const std::size_t first = next_++ * width_;
  sparql::Solution solution;
  solution.reserve(width_);
  for (std::size_t i = 0; i < width_; ++i) {
    const std::uint64_t raw = cells_[first + i];
    if (raw == sparql::UNBOUND) {
      // An empty entry holds the column's place, keeping later terms aligned.
      solution.emplace_back();
      continue;
    }
    auto decoded = view_.decode_term(core::TermId(raw));
    if (!decoded) {
      next_ = size();  // the failure ends the sequence
      return std::unexpected(sparql::EvalError{ViewError::storage(std::move(decoded.error())).to_string()});
    }
    solution.push_back(std::move(*decoded));
  }
  return solution;
}

}  // namespace quarn::engine
