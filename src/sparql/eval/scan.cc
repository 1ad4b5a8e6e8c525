#include "sparql/eval/scan.h"

#include "sparql/eval/probe_batch.h"
#include "sparql/eval/probe_table.h"
#include "util/error.h"

namespace quarn::sparql {

namespace {

// A position's id when it is a constant.
std::optional<Id> constant(const PatternPosition& p) {
  if (p.kind == PatternPosition::Kind::Constant) return p.id;
  return std::nullopt;
}

// A row's probe reads the dataset's index with the positions the row binds. Once a scan has
// probed often enough that reading all the pattern's matches would cost no more than
// HASH_FACTOR probes per probe already made (or per row it expects in all), it reads them once
// into a ProbeTable and looks the following rows up there (rows binding other positions keep
// probing the index).
// While the table serves the probes, the scan reads LOOKAHEAD rows ahead of the one it
// joins: as a row is read its key's table slot is prefetched, and halfway to the front its
// first match is looked up and that entry prefetched, so lookups in an order unrelated to
// the table's (a large table reached by random keys) overlap their waits on memory. On a
// dataset that reads probes in batches (every probe an index search), rows after the first
// ROWS_BEFORE_BATCHES (from the first row on when every row will be read) are pulled in
// batches instead and their small probes read together, and the first matches of the rows
// the table answers looked up and copied a batch at a time.
// Either way the rows still leave in the order they came in.
class TripleScan final : public RowSource {
 public:
  static constexpr std::uint64_t MIN_PROBES = 64;
  static constexpr std::uint64_t HASH_FACTOR = 8;
  static constexpr std::size_t MAX_TABLE_ROWS = std::size_t{1} << 21;
  static constexpr std::size_t LOOKAHEAD = 16;
  // Rows taken one at a time before batches start: a step whose reader stops early (a LIMIT
  // without order, EXISTS, ASK) rarely gets that far, and pulls no rows it does not answer.
  static constexpr std::size_t ROWS_BEFORE_BATCHES = 64;
  // Rows of the first batch of probes and of the largest; the estimated matches of a probe
  // that still goes into a batch.
  static constexpr std::size_t FIRST_BATCH_ROWS = 8;
  static constexpr std::size_t MAX_BATCH_ROWS = 512;
  static constexpr std::uint64_t BATCH_MATCHES = 64;

  TripleScan(SourcePtr input, EvalContext& ctx, CompiledTriple pattern, GraphSelector graph,
             ScanHints hints)
      : input_(std::move(input)),
        ctx_(ctx),
        pattern_(std::move(pattern)),
        graph_(graph),
        expected_rows_(hints.expected_rows.value_or(0)),
        rows_before_batches_(hints.reads_all ? 0 : ROWS_BEFORE_BATCHES),
        batches_(ctx.dataset.probes_in_batches()) {
    for (const PatternPosition* p : positions()) {
      if (p->kind == PatternPosition::Kind::Nested) table_refused_ = true;
    }
  }

  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      QUARN_CHECK(ctx_.step());
      if (!open_) {
        QUARN_TRY(bool more, start_row(row.size()));
        if (!more) return false;
      }
      QUARN_TRY(std::optional<ProbeTable::Triple> match, next_match());
      if (!match) {
        open_ = false;
        batched_ = false;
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
        if (!more) deferred_ = std::move(more.error());
        input_done_ = true;
        break;
      }
      slot.first = UNRESOLVED;
      if (auto key = table_key(slot.row)) table_->prefetch(*key);
      ++ahead_count_;
    }
    if (ahead_count_ == 0) {
      if (deferred_) {
        EvalError error = std::move(*deferred_);
        deferred_.reset();
        return std::unexpected(std::move(error));
      }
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

  // Takes the next input row into in_ and starts its matches: one row at a time, or from a
  // batch of rows pulled ahead when the dataset reads probes in batches.
  std::expected<bool, EvalError> start_row(std::size_t width) {
    if (!batches_ || rows_alone_ < rows_before_batches_) {
      ++rows_alone_;
      std::uint32_t first = UNRESOLVED;
      QUARN_TRY(bool more, next_input(width, first));
      if (!more) return false;
      QUARN_CHECK(open(first));
      return true;
    }
    if (in_.size() != width) in_.assign(width, UNBOUND);
    if (!batch_.more()) {
      if (!deferred_ && !input_done_) QUARN_CHECK(fill());
      if (!batch_.more()) {
        if (!deferred_) return false;
        EvalError error = std::move(*deferred_);
        deferred_.reset();
        input_done_ = true;
        return std::unexpected(std::move(error));
      }
    }
    open_ = true;
    const TableStart& start = table_starts_[batch_row_++];
    if (batch_.take(in_)) {
      batched_ = true;
    } else if (table_ && table_->keyed() == row_bound(in_)) {
      open_table(start.first);
      if (start.first < TABLED) fetched_ = start;
    } else {
      open_scan();
    }
    return true;
  }

  // Pulls the next rows of the input into the batch and reads their probes together: up to
  // a number of rows that doubles from batch to batch, and up to the first row whose probe
  // does not belong in a batch (its scan is read as it is consumed). An error of the input
  // or of the table is given once the rows before it are answered.
  std::expected<void, EvalError> fill() {
    batch_.clear();
    table_starts_.clear();
    batch_row_ = 0;
    const std::size_t limit = batch_rows_;
    batch_rows_ = std::min(batch_rows_ * 2, MAX_BATCH_ROWS);
    while (batch_.rows() < limit) {
      std::expected<bool, EvalError> more = input_->next(in_);
      if (!more) {
        deferred_ = std::move(more.error());
        break;
      }
      if (!*more) {
        input_done_ = true;
        break;
      }
      std::expected<bool, EvalError> tabled = use_table();
      if (!tabled) {
        deferred_ = std::move(tabled.error());
        break;
      }
      std::optional<Probe> probe;
      if (*tabled) {
        tabled_keys_.push_back(*table_key(in_));
        table_->prefetch(tabled_keys_.back());
      } else {
        probe = batch_probe();
      }
      table_starts_.push_back(TableStart{*tabled ? TABLED : UNRESOLVED});
      batch_.add(in_, probe);
      if (!*tabled && !probe) break;
    }
    // The rows the table answers have their first matches looked up and copied now, their
    // slots fetched as they were pulled and their matches all asked for before the first is
    // read: the waits on memory of the whole batch overlap instead of coming one per row as
    // the rows are taken.
    std::size_t key = 0;
    for (TableStart& start : table_starts_) {
      if (start.first == TABLED) start.first = table_->first_prefetched(tabled_keys_[key++]);
    }
    for (TableStart& start : table_starts_) {
      if (start.first >= TABLED) continue;
      start.match = table_->at(start.first);
      start.after = table_->after(start.first);
    }
    tabled_keys_.clear();
    if (batch_.probes() > 0) QUARN_CHECK(batch_.read(ctx_.dataset, graph_));
    return {};
  }

  // The current row's probe for a batch: the row binds a position and the pattern with the
  // positions it binds has few matches (a larger answer is read as it is consumed).
  std::optional<Probe> batch_probe() {
    const unsigned keyed = row_bound(in_);
    if (keyed == 0) return std::nullopt;
    std::optional<bool>& small = small_[keyed];
    if (!small) {
      auto matches = ctx_.dataset.estimate_count(bound(pattern_.subject), bound(pattern_.predicate),
                                                 bound(pattern_.object));
      small = matches && *matches <= BATCH_MATCHES;
    }
    if (!*small) return std::nullopt;
    return Probe{bound(pattern_.subject), bound(pattern_.predicate), bound(pattern_.object)};
  }

  // Counts the current row's probe, reading the table once enough rows have probed; whether
  // the table answers the row (it is keyed as the row binds).
  std::expected<bool, EvalError> use_table() {
    const unsigned keyed = row_bound(in_);
    if (!table_ && !table_refused_ && keyed != 0 && ++probes_ >= MIN_PROBES) {
      QUARN_CHECK(consider_table(keyed));
    }
    return table_ && table_->keyed() == keyed;
  }

  // Starts the matches of the current row: from the table when it is keyed as the row binds
  // (from `first` when the row's first match was looked up ahead), otherwise by a probe of
  // the index.
  std::expected<void, EvalError> open(std::uint32_t first) {
    open_ = true;
    QUARN_TRY(bool tabled, use_table());
    if (tabled) {
      open_table(first);
    } else {
      open_scan();
    }
    return {};
  }

  void open_table(std::uint32_t first) {
    fetched_.reset();
    cursor_ = first != UNRESOLVED ? first : table_->first(*table_key(in_));
  }

  void open_scan() {
    scan_ = ctx_.dataset.quads_for_pattern(bound(pattern_.subject), bound(pattern_.predicate),
                                           bound(pattern_.object), graph_);
  }

  std::expected<void, EvalError> consider_table(unsigned keyed) {
    if (!matches_) {
      matches_ = estimate_matches(pattern_, ctx_);
      if (!matches_ || *matches_ > MAX_TABLE_ROWS) {
        table_refused_ = true;
        return {};
      }
    }
    // The rows expected in all count as probed: the table pays off as soon as it is sure to.
    if (std::max(probes_, expected_rows_) * HASH_FACTOR < *matches_) return {};
    table_refused_ = true;  // one attempt: a refused table is not read again
    auto scan = ctx_.dataset.quads_for_pattern(constant(pattern_.subject), constant(pattern_.predicate),
                                               constant(pattern_.object), graph_);
    QUARN_TRY(table_, ProbeTable::read(*scan, keyed, MAX_TABLE_ROWS, *matches_,
                                       [&] { return ctx_.step(); }));
    return {};
  }

  std::expected<std::optional<ProbeTable::Triple>, EvalError> next_match() {
    if (batched_) {
      const QuadItem* item = batch_.item();
      if (!item) return std::nullopt;
      if (!*item) return std::unexpected(EvalError{item->error().message});
      return ProbeTable::Triple{(*item)->subject, (*item)->predicate, (*item)->object};
    }
    if (!scan_) {
      if (cursor_ == ProbeTable::END) return std::nullopt;
      if (fetched_) {
        cursor_ = fetched_->after;
        const ProbeTable::Triple match = fetched_->match;
        fetched_.reset();
        return match;
      }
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
  static constexpr std::uint32_t TABLED = ProbeTable::END - 2;  // a batch row still to look up
  // A batch row's start in the table: its first match (UNRESOLVED when the table does not
  // answer the row, END when it has none) and, when it has one, that match and the one after.
  struct TableStart {
    std::uint32_t first;
    std::uint32_t after = ProbeTable::END;
    ProbeTable::Triple match{};
  };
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
  bool open_ = false;
  std::unique_ptr<QuadIterator> scan_;  // the current row's probe, or nothing
  std::uint32_t cursor_ = ProbeTable::END;  // the current row's next match in the table
  std::optional<ProbeTable> table_;
  bool table_refused_ = false;
  std::uint64_t probes_ = 0;
  const std::uint64_t expected_rows_;  // 0: not known
  const std::size_t rows_before_batches_;
  std::optional<std::uint64_t> matches_;  // the dataset's estimate of the pattern's matches
  // Reading probes in batches: the rows pulled ahead, the current row's matches coming from
  // them, the rows the next batch may take, and per set of bound positions whether its probes
  // are small enough to batch.
  const bool batches_;  // the dataset reads probes in batches
  ProbeBatch batch_;
  std::size_t rows_alone_ = 0;
  bool batched_ = false;
  std::size_t batch_rows_ = FIRST_BATCH_ROWS;
  // Per row of the batch its start in the table, and the next row's place; the keys of the
  // rows the table answers, while they are pulled; the current row's first match when it was
  // copied with its start (then the cursor names it).
  std::vector<TableStart> table_starts_;
  std::size_t batch_row_ = 0;
  std::vector<ProbeTable::Triple> tabled_keys_;
  std::optional<TableStart> fetched_;
  std::array<std::optional<bool>, 8> small_;
  // The input's end, or its error, met while reading ahead (into the ring or a batch): the
  // error is given once the rows read before it are answered.
  bool input_done_ = false;
  std::optional<EvalError> deferred_;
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
                           GraphSelector graph, ScanHints hints) {
  return std::make_unique<TripleScan>(std::move(input), ctx, std::move(pattern), graph, hints);
}

std::optional<std::uint64_t> estimate_matches(const CompiledTriple& pattern, EvalContext& ctx) {
  return ctx.dataset.estimate_count(constant(pattern.subject), constant(pattern.predicate),
                                    constant(pattern.object));
}

}  // namespace quarn::sparql
