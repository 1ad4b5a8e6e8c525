#pragma once
// AnswerRows: the solutions of a SELECT answer kept compactly: each distinct term once, and
// per row one 32-bit cell per variable (0 for unbound, else 1 + the term's place), so that a
// row costs 4 bytes per variable beyond the terms it shares with the others.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "rdf/term.h"
#include "sparql/eval/evaluator.h"

namespace quarn::engine {

class AnswerRows {
 public:
  explicit AnswerRows(std::size_t width) : width_(width) {}

  // Appends a solution of `width` slots.
  void add(const sparql::Solution& solution);
  // Drops what adding needs (the table from terms to places) once the last row is in.
  void seal() { places_ = {}; }

  std::size_t size() const { return width_ ? cells_.size() / width_ : rows_without_cells_; }
  std::size_t width() const { return width_; }
  // The term in a row's column; null when unbound.
  const rdf::Term* cell(std::size_t row, std::size_t column) const {
    std::uint32_t c = cells_[row * width_ + column];
    return c ? &terms_[c - 1] : nullptr;
  }

 private:
  std::size_t width_;
  std::size_t rows_without_cells_ = 0;  // rows of an answer without variables
  std::vector<rdf::Term> terms_;
  absl::flat_hash_map<rdf::Term, std::uint32_t, rdf::TermHash> places_;
  std::vector<std::uint32_t> cells_;
};

}  // namespace quarn::engine
