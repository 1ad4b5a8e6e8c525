/*
 * Runs a bind-join plan by depth-first backtracking over one shared array of variable bindings.
 * execute_node decides the filters that have become ready, picks the cheapest remaining step for
 * the current bindings and passes control to that step's method, which binds variables, calls
 * execute_node for the rest and unbinds them again. When no step remains, emit delivers the row.
 * Constants must be resolved to store ids before the first step. Giving up, marked by stopped_, is
 * not an error: the methods unwind with a success status, while a failing scan or lookup returns
 * its error.
 */
#include "engine/bindjoin/executor.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>

#include "engine/bindjoin/join_executor.h"
#include "engine/bindjoin/object_ranges.h"
#include "util/error.h"

namespace quarn::engine::bindjoin {

namespace {

// Variables one step bound, to be unbound on the way back.
class UndoList {
 public:
  explicit UndoList(std::vector<std::uint64_t>& bindings) : bindings_(bindings) {}
  UndoList(const UndoList&) = delete;
  UndoList& operator=(const UndoList&) = delete;
  ~UndoList() { undo(); }

  // Binds an unbound variable, or checks a bound one; false on a mismatch.
  bool bind(std::uint32_t variable, std::uint64_t value) {
    std::uint64_t& slot = bindings_[variable];
    // Only a variable that was unbound is recorded, so undo leaves the values of outer steps
    // alone. If ?x is both subject and object, a quad with ids 7 and 9 binds ?x to 7 and then
    // fails on 9; the caller drops the quad and undoes the 7.
    if (slot == sparql::UNBOUND) {
      slot = value;
      if (count_ < inline_.size()) {
        inline_[count_++] = variable;
      } else {
        more_.push_back(variable);
      }
      return true;
    }
    return slot == value;
  }
  // Emptying the record makes a second call do nothing. Steps undo by hand before going on, and
  // the destructor covers early returns.
  void undo() {
    for (std::size_t i = 0; i < count_; ++i) bindings_[inline_[i]] = sparql::UNBOUND;
    for (std::uint32_t v : more_) bindings_[v] = sparql::UNBOUND;
    count_ = 0;
    more_.clear();
  }

 private:
  std::vector<std::uint64_t>& bindings_;
  // A triple step binds at most four variables; only wide VALUES rows need the heap.
  std::array<std::uint32_t, 4> inline_{};
  std::size_t count_ = 0;
  std::vector<std::uint32_t> more_;
};

}  // namespace

JoinExecutor::JoinExecutor(const BindJoinPlan& plan, QueryView& view,
                           const sparql::EvaluatorConfig& config,
                           std::optional<std::uint64_t> budget, RowSink sink)
    : plan_(plan), view_(view), budget_(budget), sink_(std::move(sink)), context_(view, config),
      bindings_(plan.variables.size(), UNBOUND) {}

// Fills two lists that run parallel to the plan's constants and filters. An empty entry in
// constants_ means that the store lacks the term; in range_constants_ it can also mean that the
// filter has no range. Only a failed lookup is an error.
Status JoinExecutor::resolve_constants() {
  constants_.reserve(plan_.constants.size());
  for (const rdf::Term& term : plan_.constants) {
    auto id = view_.storage().lookup(term);
    if (!id) return std::unexpected(ViewError::storage(std::move(id.error())));
    constants_.push_back(*id);
  }
  range_constants_.reserve(plan_.filters.size());
  for (const FilterEntry& filter : plan_.filters) {
    std::optional<core::TermId> id;
    if (filter.range) {
      auto found = view_.storage().lookup(filter.range->constant);
      if (!found) return std::unexpected(ViewError::storage(std::move(found.error())));
      id = *found;
    }
    range_constants_.push_back(id);
  }
  return {};
}

Status JoinExecutor::run() {
  QUARN_CHECK(resolve_constants());
  // Group conditions wait until their group runs.
  std::vector<bool> owned(plan_.filters.size(), false);
  // Descends into nested groups, so that an inner group's condition is not taken for a top-level
  // one. Unions need no visit, as their alternatives hold triple steps only, which estimate_cost
  // also relies on.
  std::function<void(const std::vector<PlanNode>&)> mark = [&](const std::vector<PlanNode>& nodes) {
    for (const PlanNode& n : nodes) {
      if (auto* g = std::get_if<GroupStep>(&n.step)) {
        for (std::uint32_t f : g->filter_indices) owned[f] = true;
        mark(g->nodes);
      }
    }
  };
  mark(plan_.nodes);
  Filters pending;
  for (std::uint32_t f = 0; f < plan_.filters.size(); ++f) {
    if (!owned[f]) pending.push_back(f);
  }
  // Steps are pointers into the plan, which must therefore stay alive and unchanged during the
  // run.
  Steps steps;
  for (const PlanNode& n : plan_.nodes) steps.push_back(&n);
  return execute_node(steps, pending);
}

// Once true, the answer stays true, so every level of the recursion unwinds. With a budget of 10
// and no DISTINCT, the eleventh kept row stops the run; under DISTINCT the remembered rows count
// as well.
bool JoinExecutor::should_stop() {
  if (stopped_) return true;
  // An interrupted run gives up; the general evaluator then meets the same flag and fails.
  if (cancel_.step() || (budget_ && distinct_rows_.size() + kept_ > *budget_)) {
    stopped_ = true;
    return true;
  }
  return false;
}

// An empty result has two meanings, told apart by known: an unbound variable is a wildcard, but a
// constant missing from the store matches nothing. Callers must test known first, or a missing
// constant would match everything.
std::optional<core::TermId> JoinExecutor::resolve(const PatternTerm& t, bool& known) const {
  known = true;
  if (t.is_variable()) {
    std::uint64_t v = bindings_[t.index];
    if (v == UNBOUND) return std::nullopt;
    return core::TermId(v);
  }
  const auto& id = constants_[t.index];
  if (!id) known = false;
  return id;
}

bool JoinExecutor::filter_holds(const FilterEntry& filter) {
  // The filter's variables in its own slot order, as store ids: the general evaluator's
  // FILTER reads them through the view exactly so.
  filter_row_.clear();
  for (std::uint32_t v : filter.variables) filter_row_.push_back(bindings_[v]);
  auto value = filter.condition.evaluate_ebv(context_, filter_row_);
  context_.terms.trim();
  if (!value) {
    // A failure to read a term: the general evaluator answers, and meets it the same way.
    stopped_ = true;
    return false;
  }
  // An evaluation that yields no truth value counts as false and drops the row.
  return value->value_or(false);
}

double JoinExecutor::estimate_pattern_cost(const TripleStep& step) const {
  bool known_s, known_p, known_o;
  auto s = resolve(step.subject, known_s);
  auto p = resolve(step.predicate, known_p);
  auto o = resolve(step.object, known_o);
  // A pattern that cannot match costs nothing, so it tends to be chosen early and ends the branch
  // at once.
  if (!known_s || !known_p || !known_o) return 0.0;
  auto raw = [](std::optional<core::TermId> id) -> std::optional<sparql::Id> {
    if (!id) return std::nullopt;
    return id->raw();
  };
  auto count = view_.estimate_count(raw(s), raw(p), raw(o));
  return static_cast<double>(count.value_or(0));
}

double JoinExecutor::filter_share(const TripleStep& step, const Filters& pending) const {
  auto binds = [&](std::uint32_t v) {
    auto is = [&](const PatternTerm& t) { return t.is_variable() && t.index == v; };
    return bindings_[v] != UNBOUND || is(step.subject) || is(step.predicate) || is(step.object) ||
           (step.graph.kind == GraphSpec::Kind::Variable && step.graph.index == v);
  };
  // Counts only text matches that this step would make decidable, given the variables already
  // bound and those it binds. Two such filters multiply the share twice, which favours steps that
  // let them discard rows soon.
  double share = 1.0;
  for (std::uint32_t f : pending) {
    const FilterEntry& filter = plan_.filters[f];
    if (filter.text_match && std::all_of(filter.variables.begin(), filter.variables.end(), binds)) {
      share *= TEXT_MATCH_SHARE;
    }
  }
  return share;
}

double JoinExecutor::estimate_cost(const PlanNode& node) const {
  if (auto* t = std::get_if<TripleStep>(&node.step)) return estimate_pattern_cost(*t);
  if (auto* u = std::get_if<UnionStep>(&node.step)) {
    // A union costs the sum of each alternative's cheapest pattern: alternatives costing {50, 3}
    // and {20} give 23.
    double sum = -0.0;
    for (const auto& alternative : u->alternatives) {
      double best = std::numeric_limits<double>::infinity();
      for (const PlanNode& n : alternative) {
        best = std::fmin(best, estimate_pattern_cost(std::get<TripleStep>(n.step)));
      }
      sum += best;
    }
    return sum;
  }
  if (auto* v = std::get_if<ValuesStep>(&node.step)) return static_cast<double>(v->rows.size());
  if (auto* p = std::get_if<PathStep>(&node.step)) {
    auto anchored = [&](const PatternTerm& t) {
      return !t.is_variable() || bindings_[t.index] != UNBOUND;
    };
    // A path with a constant or bound end counts as cheap. With both ends open it gets the largest
    // finite cost and so waits until other steps may have bound one.
    return anchored(p->subject) || anchored(p->object) ? 1.0
                                                       : std::numeric_limits<double>::max();
  }
  return std::numeric_limits<double>::infinity();
}

Status JoinExecutor::execute_node(const Steps& remaining, const Filters& pending) {
  if (should_stop() || probe_matched_) return {};
  // Filters whose variables are all bound are decided now; the others wait.
  const Filters* still_pending = &pending;
  Filters waiting;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const FilterEntry& filter = plan_.filters[pending[i]];
    // A filter without variables is ready at once, as all_of holds for an empty range.
    bool ready = std::all_of(filter.variables.begin(), filter.variables.end(),
                             [&](std::uint32_t v) { return bindings_[v] != UNBOUND; });
    if (!ready) {
      if (still_pending != &pending) waiting.push_back(pending[i]);
      continue;
    }
    // The list is copied only when the first ready filter turns up. With pending {a, b, c} and
    // only b ready, waiting starts as {a} and then gains c. It lives in this call's frame, which
    // outlasts the recursion that reads it.
    if (still_pending == &pending) {
      waiting.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(i));
      still_pending = &waiting;
    }
    if (!filter_holds(filter)) return {};
  }
  if (plan_.limit && kept_ >= *plan_.limit) return {};
  if (remaining.empty()) return emit();

  std::size_t chosen = remaining.size();
  double best = 0;
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    // Groups wait until the other steps are done, because OPTIONAL and MINUS act on the row those
    // have bound.
    if (std::holds_alternative<GroupStep>(remaining[i]->step)) continue;
    double cost = estimate_cost(*remaining[i]);
    if (auto* t = std::get_if<TripleStep>(&remaining[i]->step)) cost *= filter_share(*t, *still_pending);
    // The strict comparison keeps the earlier step on a tie. Costs depend on the current bindings,
    // so different rows may take the steps in different orders.
    if (chosen == remaining.size() || cost < best) {
      chosen = i;
      best = cost;
    }
  }
  if (chosen == remaining.size()) chosen = 0;  // only groups remain: the first of them
  Steps rest;
  rest.reserve(remaining.size() - 1);
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    if (i != chosen) rest.push_back(remaining[i]);
  }
  const PlanNode& node = *remaining[chosen];
  return std::visit(
      [&](const auto& step) -> Status {
        using T = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<T, TripleStep>) {
          return execute_scan_step(step, rest, *still_pending);
        } else if constexpr (std::is_same_v<T, UnionStep>) {
          return execute_union_step(step, rest, *still_pending);
        } else if constexpr (std::is_same_v<T, ValuesStep>) {
          return execute_values_step(step, rest, *still_pending);
        } else if constexpr (std::is_same_v<T, GroupStep>) {
          return execute_group_step(step, rest, *still_pending);
        } else {
          return execute_pattern_step(step, rest, *still_pending);
        }
      },
      node.step);
}

Status JoinExecutor::emit() {
  // Counts every complete row, even one that DISTINCT or OFFSET drops below, because
  // execute_group_step uses the count to see whether an OPTIONAL gave anything.
  ++produced_;
  if (probe_depth_ > 0) {
    probe_matched_ = true;
    return {};
  }
  scratch_.clear();
  for (std::uint32_t v : plan_.projection) scratch_.push_back(bindings_[v]);
  // Duplicates go before the offset is applied, so OFFSET skips distinct rows.
  if (plan_.distinct && !distinct_rows_.insert(scratch_)) return {};
  if (skipped_ < plan_.offset) {
    ++skipped_;
    return {};
  }
  // Skipped rows do not count towards the limit: offset 2 with limit 3 keeps rows three to five.
  ++kept_;
  if (sink_) {
    if (auto taken = sink_(scratch_); !taken) return taken;
  } else {
    rows_.push_back(scratch_);
  }
  should_stop();  // the row that goes over the budget stops the run
  return {};
}

Status JoinExecutor::execute_scan_step(const TripleStep& step, const Steps& remaining,
                                       const Filters& pending) {
  bool known_s, known_p, known_o;
  auto s = resolve(step.subject, known_s);
  auto p = resolve(step.predicate, known_p);
  auto o = resolve(step.object, known_o);
  if (!known_s || !known_p || !known_o) return {};
  store::GraphSelector graph = store::GraphSelector::default_graph();
  if (step.graph.kind == GraphSpec::Kind::Iri) {
    if (!constants_[step.graph.index]) return {};
    graph = store::GraphSelector::named(*constants_[step.graph.index]);
  } else if (step.graph.kind == GraphSpec::Kind::Variable) {
    // An unbound graph variable ranges over all named graphs; a bound one restricts the scan to
    // its graph.
    std::uint64_t g = bindings_[step.graph.index];
    graph = g == UNBOUND ? store::GraphSelector::all_named()
                         : store::GraphSelector::named(core::TermId(g));
  }

  // A range filter on the open object narrows a scan over many subjects to the ids it may
  // accept (with the subject bound, the plain scan is already small).
  std::optional<std::vector<ObjectRange>> ranges;
  if (!o && !s && step.object.is_variable()) {
    for (std::uint32_t f : pending) {
      const FilterEntry& filter = plan_.filters[f];
      if (!filter.range || filter.range->variable != step.object.index) continue;
      // The ranges only narrow the scan. The filter stays in pending and still judges each row, so
      // a range may be too wide but must not miss an acceptable id. Without a stored constant the
      // plain scan is used.
      if (range_constants_[f]) ranges = literal_datatype_kind(*filter.range, *range_constants_[f]);
      break;
    }
  }

  // A pending text match on the open object reads the term of every value the scan binds:
  // those terms are decoded a block of quads at a time (the store's reads and cache lookups
  // of a block together) instead of one by one as the filter meets them. Blocks grow from
  // few quads, so that a run stopped early by its limit reads little more than it uses.
  const bool decode_ahead =
      !o && step.object.is_variable() &&
      std::any_of(pending.begin(), pending.end(), [&](std::uint32_t f) {
        const FilterEntry& filter = plan_.filters[f];
        return filter.text_match &&
               std::find(filter.variables.begin(), filter.variables.end(), step.object.index) !=
                   filter.variables.end();
      });
  std::vector<ViewItem> block;
  std::vector<sparql::Id> objects;
  std::size_t block_size = FIRST_DECODE_BLOCK;
  // The scan's next item: at once, or from the block read ahead.
  auto next_item = [&](PolicyFilter& scan) -> std::optional<ViewItem> {
    if (!decode_ahead) return scan.next();
    if (block.empty()) {
      // After a short last block, the next refill calls scan.next() again, so the scan must keep
      // returning nothing once it has ended.
      while (block.size() < block_size) {
        std::optional<ViewItem> item = scan.next();
        if (!item) break;
        block.push_back(std::move(*item));
        // An error item closes the block but stays in it, so the quads before it are still joined
        // and the error surfaces in its proper place.
        if (!block.back()) break;
      }
      block_size = std::min(block_size * 2, MAX_DECODE_BLOCK);
      objects.clear();
      for (const ViewItem& item : block) {
        if (item) objects.push_back(item->object.raw());
      }
      // A term that cannot be read fails the filter that reads it, as without the block.
      (void)context_.terms.prefetch(objects);
      // Reversed so that pop_back hands the items out in scan order.
      std::reverse(block.begin(), block.end());
    }
    if (block.empty()) return std::nullopt;
    std::optional<ViewItem> item(std::move(block.back()));
    block.pop_back();
    return item;
  };
  auto scan_one = [&](PolicyFilter scan) -> Status {
    block.clear();
    while (std::optional<ViewItem> item = next_item(scan)) {
      if (should_stop()) return {};
      if (!*item) return std::unexpected(std::move(item->error()));
      const store::EncodedQuad& quad = **item;
      UndoList undo(bindings_);
      bool match = true;
      if (step.graph.kind == GraphSpec::Kind::Variable) {
        // A quad without a graph name never matches a graph variable.
        match = quad.graph_name && undo.bind(step.graph.index, quad.graph_name->raw());
      }
      if (match && step.subject.is_variable()) match = undo.bind(step.subject.index, quad.subject.raw());
      if (match && step.predicate.is_variable()) {
        match = undo.bind(step.predicate.index, quad.predicate.raw());
      }
      if (match && step.object.is_variable()) match = undo.bind(step.object.index, quad.object.raw());
      if (match) QUARN_CHECK(execute_node(remaining, pending));
      undo.undo();
      if (branch_done()) return {};
    }
    return {};
  };
  if (ranges) {
    // The ranges must not overlap, or a quad would be joined twice.
    for (const ObjectRange& range : *ranges) {
      QUARN_CHECK(scan_one(view_.object_range_scan(s, p, range.first, range.second, graph)));
      if (branch_done()) return {};
    }
    return {};
  }
  return scan_one(view_.quads_for_pattern(s, p, o, graph));
}

Status JoinExecutor::execute_union_step(const UnionStep& step, const Steps& remaining,
                                        const Filters& pending) {
  for (const auto& alternative : step.alternatives) {
    Steps steps;
    for (const PlanNode& n : alternative) steps.push_back(&n);
    // Each alternative gets its own copy of the steps that follow, so these can be interleaved
    // with its patterns. A row that two alternatives reach is produced twice.
    steps.insert(steps.end(), remaining.begin(), remaining.end());
    QUARN_CHECK(execute_node(steps, pending));
    if (branch_done()) return {};
  }
  return {};
}

Status JoinExecutor::execute_values_step(const ValuesStep& step, const Steps& remaining,
                                         const Filters& pending) {
  for (const auto& row : step.rows) {
    if (should_stop()) return {};
    UndoList undo(bindings_);
    bool match = true;
    std::size_t columns = std::min(row.size(), step.variables.size());
    for (std::size_t j = 0; j < columns && match; ++j) {
      // An empty cell places no restriction on its variable, which stays as it was.
      if (!row[j]) continue;
      const auto& id = constants_[*row[j]];
      if (!id) {
        // A term the store lacks could still appear in a result: give up.
        stopped_ = true;
        return {};
      }
      match = undo.bind(step.variables[j], id->raw());
    }
    if (match) QUARN_CHECK(execute_node(remaining, pending));
    undo.undo();
    if (branch_done()) return {};
  }
  return {};
}

Status JoinExecutor::execute_group_step(const GroupStep& step, const Steps& remaining,
                                        const Filters& pending) {
  const std::uint64_t noted = produced_;
  Filters group_pending = pending;
  group_pending.insert(group_pending.end(), step.filter_indices.begin(), step.filter_indices.end());
  Steps steps;
  for (const PlanNode& n : step.nodes) steps.push_back(&n);
  if (step.kind == GroupKind::Optional) {
    steps.insert(steps.end(), remaining.begin(), remaining.end());
    QUARN_CHECK(execute_node(steps, group_pending));
    // An unchanged count means that no complete row came out of the group and what follows it, so
    // the row goes on without the group and its conditions. After a stop the count proves nothing.
    if (produced_ == noted && !stopped_ && !probe_matched_) {
      return execute_node(remaining, pending);
    }
    return {};
  }
  // MINUS: a probe of the group's steps alone; its first match removes the row.
  const bool outer_matched = probe_matched_;
  ++probe_depth_;
  Status probe = execute_node(steps, group_pending);
  --probe_depth_;
  const bool matched = probe_matched_;
  // Both values are restored before an error can return, so that an enclosing OPTIONAL or probe
  // does not take this probe's match for its own.
  probe_matched_ = outer_matched;
  produced_ = noted;
  QUARN_CHECK(std::move(probe));
  if (matched || stopped_) return {};
  return execute_node(remaining, pending);
}

std::expected<ExecutionResult, ViewError> execute_plan(const BindJoinPlan& plan, QueryView& view,
                                                       const sparql::EvaluatorConfig& config,
                                                       std::optional<std::uint64_t> budget,
                                                       RowSink sink) {
  JoinExecutor executor(plan, view, config, budget, std::move(sink));
  QUARN_CHECK(executor.run());
  return std::move(executor).take();
}

}  // namespace quarn::engine::bindjoin
