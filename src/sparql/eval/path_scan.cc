/*
 * Evaluates property paths and joins the node pairs they connect with incoming rows. A parsed path
 * is first compiled into a tree whose IRIs are ids; a finder then walks that tree recursively
 * against the graph, and the row source binds each pair found into a copy of its input row. Ends
 * already bound by the row or the pattern are passed down to narrow the search. Pair lists are
 * remembered per pair of ends, so rows that share their ends share the work.
 */
#include "sparql/eval/path_scan.h"

#include "sparql/eval/scan.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

namespace {

using Kind = PathExpression::Kind;
using Pair = std::pair<Id, Id>;
using Pairs = std::vector<Pair>;
using Void = std::expected<void, EvalError>;

// One node of the compiled tree. Sequence and Alternative use both children, Reverse and the
// repeating kinds only first, and the leaves neither.
struct CompiledPath {
  Kind kind = Kind::Iri;
  Id predicate = UNBOUND;        // Iri
  util::HashSet<Id> excluded;  // NegatedSet
  std::unique_ptr<CompiledPath> first, second;
};

// Interns the IRIs once, so that evaluation compares ids only. It recurses over the children, and
// the first failure abandons the whole tree.
std::expected<std::unique_ptr<CompiledPath>, EvalError> compile_path(const PathExpression& p,
                                                                     EvalContext& ctx) {
  auto out = std::make_unique<CompiledPath>();
  out->kind = p.kind;
  if (p.kind == Kind::Iri) {
    QUARN_TRY(out->predicate, ctx.terms.intern(rdf::Term::iri(p.iri)));
  } else if (p.kind == Kind::NegatedSet) {
    for (const std::string& iri : p.negated.iris) {
      QUARN_TRY(Id id, ctx.terms.intern(rdf::Term::iri(iri)));
      out->excluded.insert(id);
    }
  }
  if (p.first) {
    QUARN_TRY(out->first, compile_path(**p.first, ctx));
  }
  if (p.second) {
    QUARN_TRY(out->second, compile_path(**p.second, ctx));
  }
  return out;
}

// Turns the UNBOUND marker into the empty optional that quads_for_pattern takes for a free
// position.
std::optional<Id> known(Id id) { return id == UNBOUND ? std::nullopt : std::optional<Id>(id); }

// Finds the pairs of one path in one graph. An end given as UNBOUND is free. A zero step
// connects a node to itself when it is a node of the graph or one of the constant ends of
// the pattern (a value that only a row binds is not a node of the graph).
class PathFinder {
 public:
  PathFinder(EvalContext& ctx, GraphSelector graph, util::HashSet<Id> constant_ends)
      : ctx_(ctx), graph_(graph), constant_ends_(std::move(constant_ends)) {}

  // Appends the pairs of p to out without clearing it, which lets Alternative collect both
  // branches in one list. A bound s or o restricts the result to pairs with that end.
  Void pairs(const CompiledPath& p, Id s, Id o, Pairs& out) {
    switch (p.kind) {
      case Kind::Iri:
        return scan(s, p.predicate, o, nullptr, out);
      case Kind::NegatedSet:
        // The predicate is left free and the excluded ones are filtered out while scanning.
        return scan(s, UNBOUND, o, &p.excluded, out);
      case Kind::Reverse: {
        Pairs reversed;
        // The ends are swapped on the way in and each pair on the way out. With s = 4 and o free,
        // the inner path is asked for pairs ending in 4; a found (9, 4) becomes (4, 9).
        QUARN_CHECK(pairs(*p.first, o, s, reversed));
        for (auto [a, b] : reversed) out.emplace_back(b, a);
        return {};
      }
      case Kind::Alternative:
        QUARN_CHECK(pairs(*p.first, s, o, out));
        return pairs(*p.second, s, o, out);
      case Kind::Sequence:
        return sequence(p, s, o, out);
      case Kind::ZeroOrOne:
      case Kind::ZeroOrMore:
      case Kind::OneOrMore:
        return closure(p, s, o, out);
    }
    return {};
  }

 private:
  Void scan(Id s, Id predicate, Id o, const util::HashSet<Id>* excluded, Pairs& out) {
    auto it = ctx_.dataset.quads_for_pattern(known(s), known(predicate), known(o), graph_);
    while (std::optional<QuadItem> item = it->next()) {
      QUARN_CHECK(ctx_.step());
      // Two layers: an empty optional ends the loop as the end of the data, while an item holding
      // an error is a failed read and must not pass for the end.
      if (!*item) return std::unexpected(EvalError{std::move(item->error().message)});
      if (excluded && excluded->contains((*item)->predicate)) continue;
      out.emplace_back((*item)->subject, (*item)->object);
    }
    return {};
  }

  // Walks from the bound end: left to right unless only the object is known.
  Void sequence(const CompiledPath& p, Id s, Id o, Pairs& out) {
    Pairs part;
    // With both ends bound this branch runs too, and o then restricts the second half.
    if (s != UNBOUND || o == UNBOUND) {
      QUARN_CHECK(pairs(*p.first, s, UNBOUND, part));
      // A pair is added for every middle node, without merging: if 1 leads to 5 and 6, and both
      // lead to 9, then (1, 9) is added twice.
      for (auto [a, mid] : part) {
        Pairs rest;
        QUARN_CHECK(pairs(*p.second, mid, o, rest));
        for (auto [m, b] : rest) {
          QUARN_CHECK(ctx_.step());
          out.emplace_back(a, b);
        }
      }
      return {};
    }
    // Only the object is bound, so the second half is solved first and its middle nodes become the
    // bound ends for the first half.
    QUARN_CHECK(pairs(*p.second, UNBOUND, o, part));
    for (auto [mid, b] : part) {
      Pairs rest;
      QUARN_CHECK(pairs(*p.first, UNBOUND, mid, rest));
      for (auto [a, m] : rest) {
        QUARN_CHECK(ctx_.step());
        out.emplace_back(a, b);
      }
    }
    return {};
  }

  // The nodes reachable from `start` in one step of `step`, forwards or backwards.
  Void neighbours(const CompiledPath& step, Id start, bool forward, std::vector<Id>& out) {
    Pairs found;
    QUARN_CHECK(forward ? pairs(step, start, UNBOUND, found) : pairs(step, UNBOUND, start, found));
    for (auto [a, b] : found) out.push_back(forward ? b : a);
    return {};
  }

  // The distinct nodes `p` (a `*`, `+` or `?`) leads to from `start`.
  Void reach(const CompiledPath& p, Id start, bool forward, std::vector<Id>& result) {
    util::HashSet<Id> seen;
    // For `+` the start is not marked as seen, so it is reported only if a cycle leads back to it.
    // With edges 1 to 2 and 2 to 1, `+` from 1 gives 2, 1 and `*` gives 1, 2.
    if (p.kind != Kind::OneOrMore) {
      QUARN_TRY(bool node, is_node(start));
      if (node) {
        seen.insert(start);
        result.push_back(start);
      }
    }
    std::vector<Id> frontier{start}, next;
    bool once = p.kind == Kind::ZeroOrOne;
    while (!frontier.empty()) {
      next.clear();
      for (Id node : frontier) {
        QUARN_CHECK(ctx_.step());
        std::vector<Id> found;
        QUARN_CHECK(neighbours(*p.first, node, forward, found));
        // Only nodes not seen before go into the next round, so the walk ends on cyclic graphs and
        // each node is listed once.
        for (Id n : found)
          if (seen.insert(n).second) {
            result.push_back(n);
            next.push_back(n);
          }
      }
      // For `?` one round is enough; the others go on until a round finds nothing new.
      if (once) break;
      std::swap(frontier, next);
    }
    return {};
  }

  std::expected<bool, EvalError> is_node(Id id) {
    // A constant end counts as a node even when the graph does not contain it, and is answered
    // without touching the data.
    if (constant_ends_.contains(id)) return true;
    // One quad with the id as subject, or failing that as object, settles the question, so at most
    // one item is pulled from each scan.
    for (bool as_subject : {true, false}) {
      auto it = as_subject ? ctx_.dataset.quads_for_pattern(id, std::nullopt, std::nullopt, graph_)
                           : ctx_.dataset.quads_for_pattern(std::nullopt, std::nullopt, id, graph_);
      if (std::optional<QuadItem> item = it->next()) {
        if (!*item) return std::unexpected(EvalError{std::move(item->error().message)});
        return true;
      }
    }
    return false;
  }

  // Every subject and object of the active graph, once each.
  Void graph_nodes(std::vector<Id>& out) {
    util::HashSet<Id> seen;
    auto it = ctx_.dataset.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt, graph_);
    while (std::optional<QuadItem> item = it->next()) {
      QUARN_CHECK(ctx_.step());
      if (!*item) return std::unexpected(EvalError{std::move(item->error().message)});
      if (seen.insert((*item)->subject).second) out.push_back((*item)->subject);
      if (seen.insert((*item)->object).second) out.push_back((*item)->object);
    }
    return {};
  }

  Void closure(const CompiledPath& p, Id s, Id o, Pairs& out) {
    std::vector<Id> ends;
    // A bound subject always walks forwards. When the object is bound as well, the full reach is
    // still computed and then filtered down to that object.
    if (s != UNBOUND) {
      QUARN_CHECK(reach(p, s, true, ends));
      for (Id n : ends)
        if (o == UNBOUND || n == o) out.emplace_back(s, n);
      return {};
    }
    if (o != UNBOUND) {
      // Walks the steps backwards from the object, so the nodes found are the subjects of the
      // pairs.
      QUARN_CHECK(reach(p, o, false, ends));
      for (Id n : ends) out.emplace_back(n, o);
      return {};
    }
    std::vector<Id> starts;
    QUARN_CHECK(graph_nodes(starts));
    for (Id start : starts) {
      // reach appends to its result, so the list must be emptied, or the ends of one start would
      // be paired with the next.
      ends.clear();
      QUARN_CHECK(reach(p, start, true, ends));
      for (Id n : ends) out.emplace_back(start, n);
    }
    return {};
  }

  EvalContext& ctx_;
  GraphSelector graph_;
  util::HashSet<Id> constant_ends_;
};

// Joins each input row with the pairs its path connects. in_ holds the input row being worked on,
// current_ its pairs and pos_ the next one to try; the input is pulled again only when those pairs
// are used up.
class PathScan final : public RowSource {
 public:
  PathScan(SourcePtr input, EvalContext& ctx, PatternPosition subject,
           std::unique_ptr<CompiledPath> path, PatternPosition object, GraphSelector graph)
      : input_(std::move(input)), ctx_(ctx), subject_(std::move(subject)),
        object_(std::move(object)), path_(std::move(path)),
        finder_(ctx, graph, constants(subject_, object_)) {}

  std::expected<bool, EvalError> next(Row& row) override {
    while (true) {
      QUARN_CHECK(ctx_.step());
      // current_ starts at the empty kNone, so the first call goes straight to the input. A row
      // without pairs comes back here and is dropped in the same way.
      if (pos_ >= current_->size()) {
        if (in_.size() != row.size()) in_.assign(row.size(), UNBOUND);
        QUARN_TRY(bool more, input_->next(in_));
        if (!more) return false;
        QUARN_TRY(current_, pairs_for(end(subject_), end(object_)));
        pos_ = 0;
        continue;
      }
      auto [s, o] = (*current_)[pos_++];
      // Every pair starts from a fresh copy of the input row; bindings left by the previous pair
      // would otherwise make bind refuse this one.
      row = in_;
      // When one variable stands at both ends, the subject binds it first and the object must then
      // agree: (4, 4) passes, (4, 9) is refused.
      if (bind(subject_, s, row) && bind(object_, o, row)) return true;
    }
  }

 private:
  static constexpr std::size_t MAX_REMEMBERED = 4096;

  // Called from the constructor's initializer list on subject_ and object_, so both must stay
  // declared before finder_.
  static util::HashSet<Id> constants(const PatternPosition& s, const PatternPosition& o) {
    util::HashSet<Id> out;
    for (const PatternPosition* p : {&s, &o})
      if (p->kind == PatternPosition::Kind::Constant) out.insert(p->id);
    return out;
  }

  // An unbound slot yields UNBOUND, which the finder takes as a free end.
  Id end(const PatternPosition& p) const {
    if (p.kind == PatternPosition::Kind::Constant) return p.id;
    return in_[p.slot];
  }

  // Fills an unbound slot, and otherwise demands that the slot or the constant already equals the
  // id.
  static bool bind(const PatternPosition& p, Id id, Row& row) {
    if (p.kind == PatternPosition::Kind::Constant) return p.id == id;
    if (row[p.slot] == UNBOUND) row[p.slot] = id;
    return row[p.slot] == id;
  }

  // The pairs for a pair of ends, remembered: many rows share their ends.
  std::expected<const Pairs*, EvalError> pairs_for(Id s, Id o) {
    auto key = std::make_pair(s, o);
    if (auto it = remembered_.find(key); it != remembered_.end()) return &it->second;
    // Bounds the number of remembered lists by dropping them all at once. This also destroys the
    // list current_ points to, so pairs_for is called only when that list is used up, and its
    // result replaces the pointer.
    if (remembered_.size() >= MAX_REMEMBERED) remembered_.clear();
    Pairs found;
    // A failed search returns here, so an incomplete list is never remembered.
    QUARN_CHECK(finder_.pairs(*path_, s, o, found));
    return &remembered_.emplace(key, std::move(found)).first->second;
  }

  SourcePtr input_;
  EvalContext& ctx_;
  PatternPosition subject_, object_;
  std::unique_ptr<CompiledPath> path_;
  PathFinder finder_;
  Row in_;
  util::HashMap<Pair, Pairs> remembered_;
  const Pairs* current_ = &kNone;
  std::size_t pos_ = 0;
  static inline const Pairs kNone;
};

}  // namespace

std::expected<SourcePtr, EvalError> make_path_scan(SourcePtr input, const PathPattern& pattern,
                                                   const VariableTable& vars, EvalContext& ctx,
                                                   GraphSelector graph) {
  QUARN_TRY(PatternPosition subject, compile_position(pattern.subject, vars, ctx));
  QUARN_TRY(PatternPosition object, compile_position(pattern.object, vars, ctx));
  // Nested ends are refused before the scan is built, because end and bind treat every position
  // that is not a constant as a plain slot.
  if (subject.kind == PatternPosition::Kind::Nested || object.kind == PatternPosition::Kind::Nested)
    return std::unexpected(EvalError{"a property path cannot end in a triple term pattern"});
  QUARN_TRY(std::unique_ptr<CompiledPath> path, compile_path(pattern.path, ctx));
  // The context is held by reference in both the scan and its finder and must outlive them, while
  // the compiled path is owned by the scan.
  return std::make_unique<PathScan>(std::move(input), ctx, std::move(subject), std::move(path),
                                    std::move(object), graph);
}

}  // namespace quarn::sparql
