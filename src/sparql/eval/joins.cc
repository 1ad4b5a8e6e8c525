// Join, left join (OPTIONAL) and MINUS.
#include "sparql/eval/operators.h"
#include "util/error.h"

namespace quarn::sparql {

namespace {

// Walks the right-hand rows that match one left row, in either form of RightSide.
class RightCursor {
 public:
  // Keeps a reference, so the RightSide must outlive the cursor and stay in place.
  explicit RightCursor(RightSide& side) : side_(side) {}

  // Starts on a new left row and drops what was left of the previous one. The row is kept by
  // pointer, so the caller must not change it until the cursor is exhausted.
  std::expected<void, EvalError> open(const Row& left) {
    left_ = &left;
    if (side_.correlated) {
      QUARN_TRY(source_, side_.correlated(left));
    } else {
      matches_.clear();
      // Collects pointers to the table's rows, not copies; the table must stay unchanged while
      // they are read. Returning true asks for the next row.
      side_.table->for_each_compatible(left, [&](const Row& r) {
        matches_.push_back(&r);
        return true;
      });
      pos_ = 0;
    }
    return {};
  }

  // The next merged row.
  std::expected<bool, EvalError> next(Row& merged) {
    if (side_.correlated) {
      if (merged.size() != left_->size()) merged.assign(left_->size(), UNBOUND);
      return source_->next(merged);  // seeded with the left row: already merged
    }
    if (pos_ >= matches_.size()) return false;
    // Starts again from the left row each time, so bindings of the previous match do not leak into
    // this one.
    merged = *left_;
    merge_into(merged, *matches_[pos_++]);
    return true;
  }

 private:
  RightSide& side_;
  const Row* left_ = nullptr;
  SourcePtr source_;
  std::vector<const Row*> matches_;
  std::size_t pos_ = 0;
};

// Nested loop: for each left row, all its right matches are given before the next left row is
// pulled.
class Join final : public RowSource {
 public:
  // cursor_ refers to the member right_, not to the parameter, so right_ has to be declared before
  // it.
  Join(SourcePtr left, RightSide right, EvalContext& ctx)
      : left_(std::move(left)), right_(std::move(right)), cursor_(right_), ctx_(ctx) {}

  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      // Counted on each turn of the loop, so a long run of left rows without a match still reaches
      // the context's check.
      QUARN_CHECK(ctx_.step());
      if (open_) {
        QUARN_TRY(bool more, cursor_.next(row));
        if (more) return true;
        open_ = false;
      }
      if (current_.size() != row.size()) current_.assign(row.size(), UNBOUND);
      QUARN_TRY(bool more, left_->next(current_));
      if (!more) return false;
      QUARN_CHECK(cursor_.open(current_));
      open_ = true;
    }
  }

 private:
  SourcePtr left_;
  RightSide right_;
  RightCursor cursor_;
  EvalContext& ctx_;
  Row current_;
  bool open_ = false;
};

// Works like Join, but also gives a left row on its own when no merged row passed the condition.
class LeftJoin final : public RowSource {
 public:
  LeftJoin(SourcePtr left, RightSide right, std::optional<PreparedExpression> condition,
           EvalContext& ctx, GraphSelector graph)
      : left_(std::move(left)), right_(std::move(right)), cursor_(right_),
        condition_(std::move(condition)), ctx_(ctx), graph_(graph) {}

  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      QUARN_CHECK(ctx_.step());
      if (open_) {
        QUARN_TRY(bool more, cursor_.next(row));
        if (more) {
          QUARN_TRY(bool keep, accepts(row));
          // A rejected row does not set matched_, so a left row whose matches all fail the
          // condition still comes out once, unextended.
          if (!keep) continue;
          matched_ = true;
          return true;
        }
        open_ = false;
        if (!matched_) {
          // row may still hold bindings of a rejected match, so it is overwritten with the plain
          // left row.
          row = current_;
          return true;
        }
      }
      if (current_.size() != row.size()) current_.assign(row.size(), UNBOUND);
      QUARN_TRY(bool more, left_->next(current_));
      if (!more) return false;
      QUARN_CHECK(cursor_.open(current_));
      open_ = true;
      matched_ = false;
    }
  }

 private:
  std::expected<bool, EvalError> accepts(const Row& merged) {
    if (!condition_) return true;
    // Set anew before each evaluation because the context is shared, and an EXISTS in the
    // condition must see this operator's graph.
    ctx_.exists_graph = graph_;
    QUARN_TRY(std::optional<bool> b, condition_->evaluate_ebv(ctx_, merged));
    // An expression error in the condition counts as false, so the match is dropped.
    return b.value_or(false);
  }

  SourcePtr left_;
  RightSide right_;
  RightCursor cursor_;
  std::optional<PreparedExpression> condition_;
  EvalContext& ctx_;
  GraphSelector graph_;
  Row current_;
  bool open_ = false;
  bool matched_ = false;
};

// A left row is removed when some right row is compatible with it and shares a bound slot.
class Minus final : public RowSource {
 public:
  Minus(SourcePtr left, SolutionTable right, EvalContext& ctx)
      : left_(std::move(left)), right_(std::move(right)), ctx_(ctx) {}

  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      QUARN_TRY(bool more, left_->next(row));
      if (!more) return false;
      // Without a shared bound slot a compatible row removes nothing: left {a=1} survives right
      // {b=2}, but not right {a=1, b=2}.
      bool removed = false;
      std::expected<void, EvalError> stepped;
      right_.for_each_compatible(row, [&](const Row& r) {
        // The callback can only return a bool, so a failure is stored here, ends the scan, and is
        // reported after it.
        stepped = ctx_.step();
        if (!stepped) return false;
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (row[i] != UNBOUND && r[i] != UNBOUND) {
            removed = true;
            return false;
          }
        }
        return true;
      });
      QUARN_CHECK(stepped);
      if (!removed) return true;
    }
  }

 private:
  SourcePtr left_;
  SolutionTable right_;
  EvalContext& ctx_;
};

}  // namespace

SourcePtr make_join(SourcePtr left, RightSide right, EvalContext& ctx) {
  return std::make_unique<Join>(std::move(left), std::move(right), ctx);
}

SourcePtr make_left_join(SourcePtr left, RightSide right,
                         std::optional<PreparedExpression> condition, EvalContext& ctx,
                         GraphSelector graph) {
  return std::make_unique<LeftJoin>(std::move(left), std::move(right), std::move(condition), ctx,
                                    graph);
}

// Takes a finished table only, as the shared-slot test needs the right solution by itself; a row
// seeded with the left one would share every slot bound there.
SourcePtr make_minus(SourcePtr left, SolutionTable right, EvalContext& ctx) {
  return std::make_unique<Minus>(std::move(left), std::move(right), ctx);
}

}  // namespace quarn::sparql
