#include "sparql/eval/scan.h"

#include "sparql/eval/probe_table.h"
#include "util/error.h"

namespace quarn::sparql {

namespace {

// A row's probe reads the dataset's index with the positions the row binds. Once a scan has
// probed often enough that reading all the pattern's matches would cost no more than
// HASH_FACTOR probes per probe already made, it reads them once into a ProbeTable and looks
// the following rows up there (rows binding other positions keep probing the index).
// While the table serves the probes, the scan reads LOOKAHEAD rows ahead of the one it
// joins: as a row is read its key's table slot is prefetched, and halfway to the front its
// first match is looked up and that entry prefetched, so lookups in an order unrelated to
// the table's (a large table reached by random keys) overlap their waits on memory. The
// rows still leave in the order they came in.
class TripleScan final : public RowSource {
 public:
  static constexpr std::uint64_t MIN_PROBES = 64;
  static constexpr std::uint64_t HASH_FACTOR = 8;
  static constexpr std::size_t MAX_TABLE_ROWS = std::size_t{1} << 21;
  static constexpr std::size_t LOOKAHEAD = 16;

  TripleScan(SourcePtr input, EvalContext& ctx, CompiledTriple pattern, GraphSelector graph)
      : input_(std::move(input)), ctx_(ctx), pattern_(std::move(pattern)), graph_(graph) {
    for (const PatternPosition* p : positions()) {
      if (p->kind == PatternPosition::Kind::Nested) table_refused_ = true;
    }
  }

  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      QUARN_CHECK(ctx_.step());
      if (!open_) {
        std::uint32_t first = UNRESOLVED;
        QUARN_TRY(bool more, next_input(row.size(), first));
        if (!more) return false;
        QUARN_CHECK(open(first));
      }
      QUARN_TRY(std::optional<ProbeTable::Triple> match, next_match());
      if (!match) {
        open_ = false;
        scan_.reset();
        continue;
      }
      row = in_;
      QUARN_TRY(bool ok, bind(pattern_.subject, (*match)[0], row));
      if (!ok) continue;
      QUARN_TRY(ok, bind(pattern_.predicate, (*match)[1], row));
      if (!ok) continue;
      QUARN_TRY(ok, bind(pattern_.object, (*match)[2], row));
      if (ok) return true;
    }
  }

 private:
  std::array<const PatternPosition*, 3> positions() const {
    return {&pattern_.subject, &pattern_.predicate, &pattern_.object};
  }

  std::optional<Id> bound(const PatternPosition& p) const {
    if (p.kind == PatternPosition::Kind::Constant) return p.id;
    if (p.kind == PatternPosition::Kind::Slot && in_[p.slot] != UNBOUND) return in_[p.slot];
    return std::nullopt;
  }

  // The positions a row binds (bit 0 the subject, 1 the predicate, 2 the object).
  unsigned row_bound(const Row& r) const {
    unsigned keyed = 0;
    auto all = positions();
    for (unsigned i = 0; i < 3; ++i) {
      if (all[i]->kind == PatternPosition::Kind::Slot && r[all[i]->slot] != UNBOUND) keyed |= 1u << i;
    }
    return keyed;
  }

  // A row's key in the table, when the table is keyed as the row binds.
  std::optional<ProbeTable::Triple> table_key(const Row& r) const {
    if (!table_ || table_->keyed() != row_bound(r)) return std::nullopt;
    auto id = [&](const PatternPosition& p) -> Id {
      if (p.kind == PatternPosition::Kind::Constant) return p.id;
      return r[p.slot] == UNBOUND ? 0 : r[p.slot];
    };
    return ProbeTable::Triple{id(pattern_.subject), id(pattern_.predicate), id(pattern_.object)};
  }

  // Reads the next input row into in_. With a table, the row comes from the rows read ahead,
  // with its first match when that was looked up already (else `first` stays UNRESOLVED); an
  // error of the input is reported once the rows read before it are used up.
  std::expected<bool, EvalError> next_input(std::size_t width, std::uint32_t& first) {
    if (!table_ && ahead_count_ == 0) {
      if (in_.size() != width) in_.assign(width, UNBOUND);
      return input_->next(in_);
    }
    while (ahead_count_ < LOOKAHEAD && !input_done_) {
      Ahead& slot = ahead_[(ahead_head_ + ahead_count_) % LOOKAHEAD];
      if (slot.row.size() != width) slot.row.assign(width, UNBOUND);
      auto more = input_->next(slot.row);
      if (!more || !*more) {
        if (!more) ahead_error_ = std::move(more.error());
        input_done_ = true;
        break;
      }
      slot.first = UNRESOLVED;
      if (auto key = table_key(slot.row)) table_->prefetch(*key);
      ++ahead_count_;
    }
    if (ahead_count_ == 0) {
      if (ahead_error_) return std::unexpected(std::move(*ahead_error_));
      return false;
    }
    Ahead& front = ahead_[ahead_head_];
    std::swap(in_, front.row);
    first = front.first;
    ahead_head_ = (ahead_head_ + 1) % LOOKAHEAD;
    --ahead_count_;
    if (ahead_count_ > LOOKAHEAD / 2) {
      Ahead& middle = ahead_[(ahead_head_ + LOOKAHEAD / 2) % LOOKAHEAD];
      if (auto key = table_key(middle.row)) {
        middle.first = table_->first_prefetched(*key);
      }
    }
    return true;
  }

  // Starts the matches of the current row: from the table when it is keyed as the row binds,
  // otherwise by a probe of the index.
  std::expected<void, EvalError> open(std::uint32_t first) {
    open_ = true;
    const unsigned keyed = row_bound(in_);
    if (!table_ && !table_refused_ && keyed != 0 && ++probes_ >= MIN_PROBES) {
      QUARN_CHECK(consider_table(keyed));
    }
    if (table_ && table_->keyed() == keyed) {
      cursor_ = first != UNRESOLVED ? first : table_->first(*table_key(in_));
      return {};
    }
    scan_ = ctx_.dataset.quads_for_pattern(bound(pattern_.subject), bound(pattern_.predicate),
                                           bound(pattern_.object), graph_);
    return {};
  }

  std::expected<void, EvalError> consider_table(unsigned keyed) {
    auto constant = [](const PatternPosition& p) -> std::optional<Id> {
      if (p.kind == PatternPosition::Kind::Constant) return p.id;
      return std::nullopt;
    };
    if (!matches_) {
      matches_ = ctx_.dataset.estimate_count(constant(pattern_.subject), constant(pattern_.predicate),
                                             constant(pattern_.object));
      if (!matches_ || *matches_ > MAX_TABLE_ROWS) {
        table_refused_ = true;
        return {};
      }
    }
    if (probes_ * HASH_FACTOR < *matches_) return {};
    table_refused_ = true;  // one attempt: a refused table is not read again
    auto scan = ctx_.dataset.quads_for_pattern(constant(pattern_.subject), constant(pattern_.predicate),
                                               constant(pattern_.object), graph_);
    QUARN_TRY(table_, ProbeTable::read(*scan, keyed, MAX_TABLE_ROWS, *matches_,
                                       [&] { return ctx_.step(); }));
    return {};
  }

  std::expected<std::optional<ProbeTable::Triple>, EvalError> next_match() {
    if (!scan_) {
      if (cursor_ == ProbeTable::END) return std::nullopt;
      ProbeTable::Triple match = table_->at(cursor_);
      cursor_ = table_->after(cursor_);
      return match;
    }
    std::optional<QuadItem> item = scan_->next();
    if (!item) return std::nullopt;
    if (!*item) return std::unexpected(EvalError{std::move(item->error().message)});
    return ProbeTable::Triple{(*item)->subject, (*item)->predicate, (*item)->object};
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

  // A row read ahead, with its first match in the table once looked up.
  static constexpr std::uint32_t UNRESOLVED = ProbeTable::END - 1;
  struct Ahead {
    Row row;
    std::uint32_t first = UNRESOLVED;
  };

  SourcePtr input_;
  EvalContext& ctx_;
  CompiledTriple pattern_;
  GraphSelector graph_;
  Row in_;
  std::array<Ahead, LOOKAHEAD> ahead_;  // a ring: ahead_count_ rows from ahead_head_
  std::size_t ahead_head_ = 0;
  std::size_t ahead_count_ = 0;
  bool input_done_ = false;
  std::optional<EvalError> ahead_error_;
  bool open_ = false;
  std::unique_ptr<QuadIterator> scan_;  // the current row's probe, or nothing
  std::uint32_t cursor_ = ProbeTable::END;  // the current row's next match in the table
  std::optional<ProbeTable> table_;
  bool table_refused_ = false;
  std::uint64_t probes_ = 0;
  std::optional<std::uint64_t> matches_;  // the dataset's estimate of the pattern's matches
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
