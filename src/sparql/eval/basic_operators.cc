// Seed, union, filter, extend, VALUES, per-graph iteration and failure.
#include "sparql/eval/operators.h"
#include "util/error.h"

namespace quarn::sparql {

namespace {

// Yields at most one row, then false on later calls. The seed has three states: nullopt gives no
// row, an empty Row gives one row with every slot unbound, and a filled Row is given out as it is.
class Seed final : public RowSource {
 public:
  explicit Seed(std::optional<Row> seed) : seed_(std::move(seed)) {}
  std::expected<bool, EvalError> next(Row& row) override {
    if (done_) return false;
    done_ = true;
    if (!seed_) return false;
    // An empty seed carries no width, so the caller's row sets the number of slots. They are
    // cleared because the row may still hold values from an earlier pull.
    if (seed_->empty()) {
      std::fill(row.begin(), row.end(), UNBOUND);
    } else {
      row = *seed_;
    }
    return true;
  }

 private:
  std::optional<Row> seed_;
  bool done_ = false;
};

class Union final : public RowSource {
 public:
  Union(SourcePtr left, SourcePtr right) : left_(std::move(left)), right_(std::move(right)) {}
  std::expected<bool, EvalError> next(Row& row) override {
    if (left_) {
      QUARN_TRY(bool more, left_->next(row));
      if (more) return true;
      left_.reset();
    }
    return right_->next(row);
  }

 private:
  SourcePtr left_, right_;
};

class Filter final : public RowSource {
 public:
  Filter(SourcePtr input, PreparedExpression condition, EvalContext& ctx, GraphSelector graph)
      : input_(std::move(input)), condition_(std::move(condition)), ctx_(ctx), graph_(graph) {}
  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      // Runs once per input row, not once per call, so a long stretch of rejected rows inside one
      // call can still be ended by an error from step().
      QUARN_CHECK(ctx_.step());
      QUARN_TRY(bool more, input_->next(row));
      if (!more) return false;
      ctx_.terms.trim();
      // exists_graph is shared through the context, and the pull above may have run operators that
      // set it to another graph. It therefore has to be set after the pull and before the
      // condition is evaluated.
      ctx_.exists_graph = graph_;
      QUARN_TRY(std::optional<bool> keep, condition_.evaluate_ebv(ctx_, row));
      // A condition without a boolean value counts as false and drops the row; it is not an error.
      if (keep.value_or(false)) return true;
    }
  }

 private:
  SourcePtr input_;
  PreparedExpression condition_;
  EvalContext& ctx_;
  GraphSelector graph_;
};

class Extend final : public RowSource {
 public:
  Extend(SourcePtr input, std::size_t slot, PreparedExpression expression, EvalContext& ctx,
         GraphSelector graph, bool starts_solution)
      : input_(std::move(input)), slot_(slot), expression_(std::move(expression)), ctx_(ctx),
        graph_(graph), starts_solution_(starts_solution) {}
  std::expected<bool, EvalError> next(Row& row) override {
    QUARN_TRY(bool more, input_->next(row));
    if (!more) return false;
    ctx_.terms.trim();
    // Comes after the pull, so in a chain of Extends the innermost one opens the solution and the
    // outer ones compute within it.
    if (starts_solution_) ctx_.begin_solution();
    ctx_.exists_graph = graph_;
    QUARN_TRY(std::optional<Value> value, expression_.evaluate(ctx_, row));
    // An expression without a value does not drop the row: it is passed on with the slot as the
    // input left it.
    if (value) {
      QUARN_TRY(Id id, ctx_.terms.intern(value->term()));
      row[slot_] = id;
    }
    return true;
  }

 private:
  SourcePtr input_;
  std::size_t slot_;
  PreparedExpression expression_;
  EvalContext& ctx_;
  GraphSelector graph_;
  bool starts_solution_;
};

// Joins input rows with data rows in a nested loop: current_ holds the input row and pos_ the next
// data row to try, and both survive between calls.
class Values final : public RowSource {
 public:
  Values(SourcePtr input, std::vector<std::size_t> slots, std::vector<Row> rows, EvalContext& ctx)
      : input_(std::move(input)), slots_(std::move(slots)), rows_(std::move(rows)), ctx_(ctx) {}
  std::expected<bool, EvalError> next(Row& row) override {
    // An empty data block joins with nothing: no row, and the input is never pulled.
    if (rows_.empty()) return false;
    while (true) {
      QUARN_CHECK(ctx_.step());
      if (pos_ >= rows_.size()) {
        if (current_.size() != row.size()) current_.assign(row.size(), UNBOUND);
        QUARN_TRY(bool more, input_->next(current_));
        if (!more) return false;
        pos_ = 0;
      }
      const Row& cells = rows_[pos_++];
      // Start again from the input row, since the last data row may have bound slots in the
      // output. With 5 in a slot of current_, a cell of 5 passes, 6 is rejected and an unbound
      // cell leaves the 5 in place.
      row = current_;
      bool ok = true;
      for (std::size_t i = 0; i < slots_.size() && ok; ++i) {
        if (cells[i] == UNBOUND) continue;
        Id& slot = row[slots_[i]];
        if (slot == UNBOUND) slot = cells[i];
        else ok = slot == cells[i];
      }
      if (ok) return true;
    }
  }

 private:
  SourcePtr input_;
  std::vector<std::size_t> slots_;
  std::vector<Row> rows_;
  EvalContext& ctx_;
  Row current_;
  // The largest value makes the first call see pos_ >= rows_.size() and pull an input row before
  // it reads a data row.
  std::size_t pos_ = ~std::size_t{0};
};

class GraphIteration final : public RowSource {
 public:
  GraphIteration(std::vector<Id> graphs, std::size_t slot, GraphInnerFactory inner)
      : graphs_(std::move(graphs)), slot_(slot), inner_(std::move(inner)) {}
  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      if (!current_) {
        if (pos_ >= graphs_.size()) return false;
        QUARN_TRY(current_, inner_(graphs_[pos_]));
        graph_ = graphs_[pos_++];
      }
      QUARN_TRY(bool more, current_->next(row));
      if (!more) {
        current_.reset();
        continue;
      }
      // Rows that leave the graph variable open get the current graph. Where the inner pattern
      // bound it, the two must agree: in graph 7, a row with 9 in the slot is dropped.
      if (row[slot_] == UNBOUND) row[slot_] = graph_;
      if (row[slot_] == graph_) return true;
    }
  }

 private:
  std::vector<Id> graphs_;
  std::size_t slot_;
  GraphInnerFactory inner_;
  SourcePtr current_;
  Id graph_ = UNBOUND;
  std::size_t pos_ = 0;
};

// Puts off an error until a row is asked for. error_ is copied out, so a further call reports it
// again.
class Failure final : public RowSource {
 public:
  explicit Failure(EvalError error) : error_(std::move(error)) {}
  std::expected<bool, EvalError> next(Row&) override { return std::unexpected(error_); }

 private:
  EvalError error_;
};

}  // namespace

SourcePtr make_seed(Row seed) { return std::make_unique<Seed>(std::move(seed)); }
SourcePtr make_empty() { return std::make_unique<Seed>(std::nullopt); }
SourcePtr make_union(SourcePtr left, SourcePtr right) {
  return std::make_unique<Union>(std::move(left), std::move(right));
}
SourcePtr make_filter(SourcePtr input, PreparedExpression condition, EvalContext& ctx,
                      GraphSelector graph) {
  return std::make_unique<Filter>(std::move(input), std::move(condition), ctx, graph);
}
SourcePtr make_extend(SourcePtr input, std::size_t slot, PreparedExpression expression,
                      EvalContext& ctx, GraphSelector graph, bool starts_solution) {
  return std::make_unique<Extend>(std::move(input), slot, std::move(expression), ctx, graph,
                                  starts_solution);
}
SourcePtr make_values(SourcePtr input, std::vector<std::size_t> slots, std::vector<Row> rows,
                      EvalContext& ctx) {
  return std::make_unique<Values>(std::move(input), std::move(slots), std::move(rows), ctx);
}
SourcePtr make_graph_iteration(std::vector<Id> graphs, std::size_t slot, GraphInnerFactory inner) {
  return std::make_unique<GraphIteration>(std::move(graphs), slot, std::move(inner));
}
SourcePtr make_failure(EvalError error) { return std::make_unique<Failure>(std::move(error)); }

}  // namespace quarn::sparql
