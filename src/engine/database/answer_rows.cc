/*
 * Turns each solution or triple into cells appended in row order, which the header's cell() finds
 * again by row times width.
 */
#include "engine/database/answer_rows.h"

namespace quarn::engine {

void AnswerRows::add(const sparql::Solution& solution) {
  if (width_ == 0) {
    ++rows_without_cells_;
    return;
  }
  for (std::size_t i = 0; i < width_; ++i) {
    // Short solutions are padded with 0, so later rows stay aligned.
    cells_.push_back(i < solution.size() && solution[i] ? cell_of(*solution[i]) : 0);
  }
}

void AnswerRows::add(const rdf::Triple& triple) {
  cells_.push_back(cell_of(triple.subject));
  cells_.push_back(cell_of(triple.predicate));
  cells_.push_back(cell_of(triple.object));
}

}  // namespace quarn::engine
