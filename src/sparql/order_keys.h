#pragma once
// OrderKeys: the ORDER BY keys of many rows, the same number for each, and optionally other
// terms the rows carry, kept as the places of their terms in one TermTable (equal terms once).
// Dropping them frees the table's few blocks and one array rather than a term per key, so that
// a sort or a top-k collector stopped by the cancel flag while it holds hundreds of thousands of
// rows lets go of them at once.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rdf/term.h"
#include "rdf/term_view.h"
#include "rdf/term_table.h"
#include "util/cancel_flag.h"

namespace quarn::sparql {

class OrderKeys {
 public:
  // One key per entry of `descending`, which reverses that key's order when set; `carried`
  // other terms per row.
  explicit OrderKeys(std::vector<bool> descending, std::size_t carried = 0);

  std::size_t rows() const { return rows_; }
  // Puts a row's keys and carried terms (absent for an unbound or erroneous one) in slot
  // `row`, appended when `row` is rows(). A failed allocation leaves the slots as they were.
  void put(std::size_t row, std::span<const std::optional<rdf::Term>> keys,
           std::span<const std::optional<rdf::Term>> carried = {});
  // The order of the keys of two slots, and of keys not kept against a slot's, as
  // compare_order_keys gives it.
  std::weak_ordering compare(std::size_t a, std::size_t b) const;
  std::weak_ordering compare(std::span<const std::optional<rdf::Term>> keys, std::size_t b) const;
  // A carried term of a slot.
  std::optional<rdf::Term> carried(std::size_t row, std::size_t column) const;

  // Slots put again leave their former terms in the table. Once it holds more than twice the
  // terms its slots name (and TIDY_SLACK more), keeps only those, so that a collector whose
  // rows are replaced again and again holds about what its rows need; a cancel that `check`
  // finds on the way leaves the table as it was.
  void tidy(util::CancelCheck& check);
  // The terms the table holds, tidying left to do included.
  std::size_t term_count() const { return terms_->size(); }
  static constexpr std::size_t TIDY_SLACK = 65536;

 private:
  static constexpr std::uint32_t ABSENT = UINT32_MAX;

  std::optional<rdf::TermView> view(std::uint32_t place) const {
    if (place == ABSENT) return std::nullopt;
    return terms_->view(place);
  }

  std::vector<bool> descending_;
  std::size_t width_;  // keys, then carried terms
  std::size_t rows_ = 0;
  std::unique_ptr<rdf::TermTable> terms_;
  std::vector<std::uint32_t> places_;  // width_ per row
  std::vector<std::uint32_t> scratch_;  // the places of the row being put
};

}  // namespace quarn::sparql
