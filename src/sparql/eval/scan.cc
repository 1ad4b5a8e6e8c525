#include "sparql/eval/scan.h"

#include "util/error.h"

namespace quarn::sparql {

namespace {

class TripleScan final : public RowSource {
 public:
  TripleScan(SourcePtr input, EvalContext& ctx, CompiledTriple pattern, GraphSelector graph)
      : input_(std::move(input)), ctx_(ctx), pattern_(std::move(pattern)), graph_(graph) {}

  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      QUARN_CHECK(ctx_.step());
      if (!scan_) {
        if (in_.size() != row.size()) in_.assign(row.size(), UNBOUND);
        QUARN_TRY(bool more, input_->next(in_));
        if (!more) return false;
        scan_ = ctx_.dataset.quads_for_pattern(bound(pattern_.subject), bound(pattern_.predicate),
                                               bound(pattern_.object), graph_);
      }
      std::optional<QuadItem> item = scan_->next();
      if (!item) {
        scan_.reset();
        continue;
      }
      if (!*item) return std::unexpected(EvalError{std::move(item->error().message)});
      row = in_;
      QUARN_TRY(bool ok, bind(pattern_.subject, (*item)->subject, row));
      if (!ok) continue;
      QUARN_TRY(ok, bind(pattern_.predicate, (*item)->predicate, row));
      if (!ok) continue;
      QUARN_TRY(ok, bind(pattern_.object, (*item)->object, row));
      if (ok) return true;
    }
  }

 private:
  std::optional<Id> bound(const PatternPosition& p) const {
    if (p.kind == PatternPosition::Kind::Constant) return p.id;
    if (p.kind == PatternPosition::Kind::Slot && in_[p.slot] != UNBOUND) return in_[p.slot];
    return std::nullopt;
  }

  std::expected<bool, EvalError> bind(const PatternPosition& p, Id id, Row& row) {
    switch (p.kind) {
      case PatternPosition::Kind::Constant:
        return p.id == id;
      case PatternPosition::Kind::Slot:
        if (row[p.slot] == UNBOUND) {
          row[p.slot] = id;
          return true;
        }
        return row[p.slot] == id;
      case PatternPosition::Kind::Nested: {
        QUARN_TRY(const CachedTerm* term, ctx_.terms.get(id));
        rdf::Term copy = term->term;  // the cache may be trimmed by nested interning
        return match_nested(*p.nested, copy, row);
      }
    }
    return false;
  }

  std::expected<bool, EvalError> match_term(const PatternPosition& p, const rdf::Term& t, Row& row) {
    switch (p.kind) {
      case PatternPosition::Kind::Constant:
        return p.term == t;
      case PatternPosition::Kind::Slot: {
        QUARN_TRY(Id id, ctx_.terms.intern(t));
        if (row[p.slot] == UNBOUND) {
          row[p.slot] = id;
          return true;
        }
        return row[p.slot] == id;
      }
      case PatternPosition::Kind::Nested:
        return match_nested(*p.nested, t, row);
    }
    return false;
  }

  std::expected<bool, EvalError> match_nested(const CompiledTriple& c, const rdf::Term& t, Row& row) {
    if (!t.is_triple()) return false;
    QUARN_TRY(bool ok, match_term(c.subject, t.triple().subject, row));
    if (!ok) return false;
    QUARN_TRY(ok, match_term(c.predicate, t.triple().predicate, row));
    if (!ok) return false;
    return match_term(c.object, t.triple().object, row);
  }

  SourcePtr input_;
  EvalContext& ctx_;
  CompiledTriple pattern_;
  GraphSelector graph_;
  Row in_;
  std::unique_ptr<QuadIterator> scan_;
};

}  // namespace

std::expected<PatternPosition, EvalError> compile_position(const TermPattern& p,
                                                           const VariableTable& vars,
                                                           EvalContext& ctx) {
  PatternPosition out;
  auto to_slot = [&](const std::string& key) -> std::expected<PatternPosition, EvalError> {
    auto slot = vars.find(key);
    if (!slot) util::invariant_failure("pattern variable missing from the variable table: " + key);
    out.kind = PatternPosition::Kind::Slot;
    out.slot = *slot;
    return out;
  };
  if (p.is_variable()) return to_slot(p.variable().name);
  if (p.is_term()) {
    if (p.term().is_blank_node()) return to_slot(blank_node_key(p.term().value()));
    QUARN_TRY(out.id, ctx.terms.intern(p.term()));
    out.term = p.term();
    return out;
  }
  QUARN_TRY(CompiledTriple nested, compile_triple(p.triple_pattern(), vars, ctx));
  out.kind = PatternPosition::Kind::Nested;
  out.nested = std::make_shared<const CompiledTriple>(std::move(nested));
  return out;
}

std::expected<CompiledTriple, EvalError> compile_triple(const TriplePattern& pattern,
                                                        const VariableTable& vars,
                                                        EvalContext& ctx) {
  CompiledTriple out;
  QUARN_TRY(out.subject, compile_position(pattern.subject, vars, ctx));
  QUARN_TRY(out.predicate, compile_position(pattern.predicate, vars, ctx));
  QUARN_TRY(out.object, compile_position(pattern.object, vars, ctx));
  return out;
}

SourcePtr make_triple_scan(SourcePtr input, EvalContext& ctx, CompiledTriple pattern,
                           GraphSelector graph) {
  return std::make_unique<TripleScan>(std::move(input), ctx, std::move(pattern), graph);
}

}  // namespace quarn::sparql
