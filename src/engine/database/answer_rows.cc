#include "engine/database/answer_rows.h"

namespace quarn::engine {

void AnswerRows::add(const sparql::Solution& solution) {
  if (width_ == 0) {
    ++rows_without_cells_;
    return;
  }
  for (std::size_t i = 0; i < width_; ++i) {
    const rdf::Term* term = i < solution.size() && solution[i] ? &*solution[i] : nullptr;
    if (!term) {
      cells_.push_back(0);
      continue;
    }
    auto [it, fresh] = places_.try_emplace(*term, static_cast<std::uint32_t>(terms_.size() + 1));
    if (fresh) terms_.push_back(*term);
    cells_.push_back(it->second);
  }
}

}  // namespace quarn::engine
