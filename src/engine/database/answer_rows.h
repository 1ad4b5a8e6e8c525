#pragma once
// AnswerRows: the solutions of a SELECT answer (or the triples of a CONSTRUCT) kept compactly:
// each distinct term once in a TermTable, and per row one 32-bit cell per column (0
// for unbound, else 1 + the term's place), so that a row costs 4 bytes per column beyond the
// terms it shares with the others. Cells live in fixed-size blocks, so a growing answer never
// holds two copies of them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "rdf/term.h"
#include "rdf/term_table.h"
#include "sparql/eval/evaluator.h"

namespace quarn::engine {

class AnswerRows {
 public:
  explicit AnswerRows(std::size_t width) : width_(width) {}

  // Appends a solution of `width` slots.
  void add(const sparql::Solution& solution);
  // Appends a triple as a row of three cells (a CONSTRUCT answer).
  void add(const rdf::Triple& triple);
  // Drops what adding needs once the last row is in.
  void seal() { terms_.seal(); }

  std::size_t size() const { return width_ ? cells_.size() / width_ : rows_without_cells_; }
  std::size_t width() const { return width_; }
  // The term in a row's column; nothing when unbound.
  std::optional<rdf::Term> cell(std::size_t row, std::size_t column) const {
    std::uint32_t c = cells_[row * width_ + column];
    if (!c) return std::nullopt;
    return terms_.term(c - 1);
  }

 private:
  std::uint32_t cell_of(const rdf::Term& term) { return terms_.place(term) + 1; }

  std::size_t width_;
  std::size_t rows_without_cells_ = 0;  // rows of an answer without variables
  rdf::TermTable terms_;
  std::deque<std::uint32_t> cells_;
};

}  // namespace quarn::engine
