// Solution modifiers: projection, DISTINCT, REDUCED, OFFSET/LIMIT and ORDER BY.
#include <algorithm>
#include <numeric>

#include <optional>

#include "sparql/eval/operators.h"
#include "sparql/order_keys.h"
#include "util/error.h"
#include "util/row_set.h"

namespace quarn::sparql {

namespace {

// Narrows each input row to the chosen slots without changing its width: the other slots are set
// to UNBOUND in place, so slot numbers stay valid for whatever reads the row next. A non-empty
// seed is then joined in, and rows that disagree with it are passed over.
class Project final : public RowSource {
 public:
  Project(SourcePtr input, std::vector<std::size_t> slots, Row seed)
      : input_(std::move(input)), slots_(std::move(slots)), seed_(std::move(seed)) {}
  std::expected<bool, EvalError> next(Row& row) override {
    // The mask follows the width of the caller's row, and each slot in slots_ must be below that
    // width, since it indexes the mask unchecked.
    if (kept_.size() != row.size()) kept_.assign(row.size(), false);
    for (std::size_t s : slots_) kept_[s] = true;
    while (true) {
      QUARN_TRY(bool more, input_->next(row));
      if (!more) return false;
      // Slots are cleared before the seed is looked at, so a value outside the projection cannot
      // clash with it. With slots {0}, seed [UNBOUND, 7] and input [5, 9], slot 1 is cleared first
      // and the row becomes [5, 7]; a seed [6, 7] would drop the row.
      for (std::size_t i = 0; i < row.size(); ++i)
        if (!kept_[i]) row[i] = UNBOUND;
      if (seed_.empty()) return true;
      if (!compatible(row, seed_)) continue;
      merge_into(row, seed_);
      return true;
    }
  }

 private:
  SourcePtr input_;
  std::vector<std::size_t> slots_;
  Row seed_;
  std::vector<bool> kept_;
};

// Gives the first occurrence of each row as soon as it arrives, so input order is kept. The set
// lives as long as the operator and grows with the number of different rows.
class Distinct final : public RowSource {
 public:
  explicit Distinct(SourcePtr input) : input_(std::move(input)) {}
  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      QUARN_TRY(bool more, input_->next(row));
      if (!more) return false;
      if (!seen_) seen_.emplace(row.size());
      if (seen_->insert(row)) return true;
    }
  }

 private:
  SourcePtr input_;
  std::optional<util::RowSet> seen_;  // made at the first row, whose width all rows have
};

class Reduced final : public RowSource {
 public:
  explicit Reduced(SourcePtr input) : input_(std::move(input)) {}
  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      QUARN_TRY(bool more, input_->next(row));
      if (!more) return false;
      // Only neighbours are compared, which needs one remembered row instead of a set: A, A, B, A
      // gives A, B, A.
      if (row != last_) {
        last_ = row;
        return true;
      }
    }
  }

 private:
  SourcePtr input_;
  Row last_;
};

class Slice final : public RowSource {
 public:
  Slice(SourcePtr input, std::uint64_t start, std::optional<std::uint64_t> length)
      : input_(std::move(input)), skip_(start), left_(length) {}
  std::expected<bool, EvalError> next(Row& row) override {
    while (skip_ > 0) {
      // Tested inside the skip loop too, so a length of zero ends at once without pulling the rows
      // to be skipped.
      if (left_ && *left_ == 0) return false;
      QUARN_TRY(bool more, input_->next(row));
      if (!more) return false;
      --skip_;
    }
    if (left_) {
      if (*left_ == 0) return false;  // stop pulling once enough rows were given
      // Counted before the pull. With start 2 and length 1, two rows are discarded, left_ goes
      // from 1 to 0 and the third row is returned; the next call ends without touching the input.
      --*left_;
    }
    return input_->next(row);
  }

 private:
  SourcePtr input_;
  std::uint64_t skip_;
  std::optional<std::uint64_t> left_;
};

// A blocking operator: the first call to next reads and sorts the whole input, and later calls
// only copy rows out in the order found.
class OrderBy final : public RowSource {
 public:
  OrderBy(SourcePtr input, std::vector<OrderKey> keys, EvalContext& ctx)
      : input_(std::move(input)), keys_(std::move(keys)), ctx_(ctx) {}

  std::expected<bool, EvalError> next(Row& row) override {
    if (!sorted_) QUARN_CHECK(sort(row.size()));
    if (pos_ >= order_.size()) return false;
    // order_ holds row numbers, not cell offsets. At width 3, row 2 occupies cells 6 to 8.
    const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(order_[pos_++] * width_);
    row.assign(first, first + static_cast<std::ptrdiff_t>(width_));
    return true;
  }

 private:
  std::expected<void, EvalError> sort(std::size_t width) {
    // Set before any work, so the input is read through at most once, even when a later step
    // fails.
    sorted_ = true;
    width_ = width;
    Row row(width, UNBOUND);
    std::size_t rows = 0;
    while (true) {
      QUARN_TRY(bool more, input_->next(row));
      if (!more) break;
      cells_.insert(cells_.end(), row.begin(), row.end());
      ++rows;
    }
    // The terms of the keys that are bare variables are read together before the keys are
    // evaluated row by row.
    std::vector<Id> key_ids;
    for (const OrderKey& k : keys_) {
      if (!k.slot) continue;
      // Picks one column out of the flat array: at width 3 and slot 1, row 2 has its key in cell
      // 7.
      for (std::size_t r = 0; r < rows; ++r) key_ids.push_back(cells_[r * width + *k.slot]);
    }
    if (!key_ids.empty()) {
      ctx_.terms.trim();
      QUARN_CHECK(ctx_.terms.prefetch(key_ids));
    }
    std::vector<bool> descending;
    for (const OrderKey& k : keys_) descending.push_back(k.descending);
    keys_of_rows_.emplace(std::move(descending));
    std::vector<std::optional<rdf::Term>> keys(keys_.size());
    for (std::size_t r = 0; r < rows; ++r) {
      QUARN_CHECK(ctx_.step());
      row.assign(cells_.begin() + static_cast<std::ptrdiff_t>(r * width),
                 cells_.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        // An evaluation that gives no value leaves an empty key and the row stays in the result;
        // only an EvalError ends the sort.
        QUARN_TRY(std::optional<Value> v, keys_[i].expression.evaluate(ctx_, row));
        keys[i] = v ? std::optional<rdf::Term>(v->term()) : std::nullopt;
      }
      keys_of_rows_->put(r, keys);
      ctx_.terms.trim();
    }
    order_.resize(rows);
    // Row numbers are sorted instead of the rows, so cells_ never moves and the keys stored under
    // each number stay matched to their row. Starting from 0, 1, 2 and sorting stably leaves ties
    // in input order.
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    // A cancelled sort leaves by an exception of its own, caught here: the sort keeps no
    // state worth keeping, and the request ends with the interruption.
    struct Interrupted {};
    try {
      std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
        // The comparator can return only a bool, so a refused step has to leave std::stable_sort
        // by a throw.
        if (!ctx_.step()) throw Interrupted{};
        return keys_of_rows_->compare(a, b) < 0;
      });
    } catch (const Interrupted&) {
      order_.clear();
      return std::unexpected(EvalError{INTERRUPTED});
    }
    keys_of_rows_.reset();  // the rows are given in order from here on
    return {};
  }

  SourcePtr input_;
  std::vector<OrderKey> keys_;
  EvalContext& ctx_;
  bool sorted_ = false;
  // The rows read, width_ ids each, in one array: dropping it is one free however many rows.
  std::size_t width_ = 0;
  std::vector<Id> cells_;
  std::optional<OrderKeys> keys_of_rows_;  // made once the rows' width is known
  std::vector<std::size_t> order_;
  std::size_t pos_ = 0;
};

}  // namespace

SourcePtr make_project(SourcePtr input, std::vector<std::size_t> slots, Row seed) {
  return std::make_unique<Project>(std::move(input), std::move(slots), std::move(seed));
}
SourcePtr make_distinct(SourcePtr input) { return std::make_unique<Distinct>(std::move(input)); }
SourcePtr make_reduced(SourcePtr input) { return std::make_unique<Reduced>(std::move(input)); }
SourcePtr make_slice(SourcePtr input, std::uint64_t start, std::optional<std::uint64_t> length) {
  return std::make_unique<Slice>(std::move(input), start, length);
}
// The context is kept by reference and must outlive the returned source.
SourcePtr make_order_by(SourcePtr input, std::vector<OrderKey> keys, EvalContext& ctx) {
  return std::make_unique<OrderBy>(std::move(input), std::move(keys), ctx);
}

}  // namespace quarn::sparql
