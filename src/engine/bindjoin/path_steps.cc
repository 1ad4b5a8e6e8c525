// Property-path steps of the bind join: p*, p+ and p? over one IRI or its inverse.

#include "engine/bindjoin/join_executor.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::engine::bindjoin {

// Both answers, present and absent, are remembered for the run, so a graph met again on many rows
// is looked up once. A failed lookup returns before the insert and is not remembered.
std::expected<bool, ViewError> JoinExecutor::is_named_graph(core::TermId graph) {
  if (auto it = named_graph_known_.find(graph); it != named_graph_known_.end()) return it->second;
  QUARN_TRY(bool present, view_.has_graph(graph));
  named_graph_known_.emplace(graph, present);
  return present;
}

// Tries the node as subject, then as object, and stops at the first quad that the view lets
// through. An empty scan moves on to the other position, while a read error ends the search.
std::expected<bool, ViewError> JoinExecutor::is_graph_node(store::GraphSelector graph,
                                                           core::TermId node) {
  for (bool as_subject : {true, false}) {
    PolicyFilter scan = as_subject
                            ? view_.quads_for_pattern(node, std::nullopt, std::nullopt, graph)
                            : view_.quads_for_pattern(std::nullopt, std::nullopt, node, graph);
    std::optional<ViewItem> first = scan.next();
    if (!first) continue;
    if (!*first) return std::unexpected(std::move(first->error()));
    return true;
  }
  return false;
}

// A constant end is not compared with `value`; the caller must have made sure that it matches. A
// variable that is already bound acts as a check, and a different value yields no rows without an
// error.
Status JoinExecutor::bind_and_continue(const PatternTerm& end, core::TermId value,
                                       const Steps& remaining, const Filters& pending) {
  if (!end.is_variable()) return execute_node(remaining, pending);
  std::uint64_t& slot = bindings_[end.index];
  if (slot != UNBOUND) {
    if (slot != value.raw()) return {};
    return execute_node(remaining, pending);
  }
  slot = value.raw();
  // The status is held until the slot is cleared, because an early return on failure would leave
  // the binding behind for sibling branches. `slot` refers into bindings_, so that vector must not
  // be resized during the recursion.
  Status status = execute_node(remaining, pending);
  slot = UNBOUND;
  return status;
}

// Checks that both ends are known, settles which graph or graphs apply, and runs execute_path_in
// once for each of them.
Status JoinExecutor::execute_pattern_step(const PathStep& step, const Steps& remaining,
                                          const Filters& pending) {
  bool known_s, known_o;
  resolve(step.subject, known_s);
  resolve(step.object, known_o);
  // A zero-length path could still produce a term the store does not hold.
  if (!known_s || !known_o) {
    // The status is still a success; stopped_ alone tells the caller that the rows are incomplete.
    stopped_ = true;
    return {};
  }
  // The graph is settled before anything else, so an absent graph matches nothing, not even
  // the zero-length path.
  switch (step.graph.kind) {
    case GraphSpec::Kind::Default:
      return execute_path_in(step, store::GraphSelector::default_graph(), remaining, pending);
    case GraphSpec::Kind::Iri: {
      const auto& graph = constants_[step.graph.index];
      // Unlike an unknown end, an unknown graph name is a definite answer: no rows, and the run
      // goes on.
      if (!graph) return {};
      QUARN_TRY(bool present, is_named_graph(*graph));
      if (!present) return {};
      return execute_path_in(step, store::GraphSelector::named(*graph), remaining, pending);
    }
    case GraphSpec::Kind::Variable:
      break;
  }
  std::uint64_t& slot = bindings_[step.graph.index];
  if (slot != UNBOUND) {
    core::TermId graph(slot);
    // The variable may have been bound by another step to a term that names no graph, so the value
    // is tested first.
    QUARN_TRY(bool present, is_named_graph(graph));
    if (!present) return {};
    return execute_path_in(step, store::GraphSelector::named(graph), remaining, pending);
  }
  // An unbound graph variable: the path runs within each named graph in turn.
  if (!named_graphs_) {
    // Fetched when first needed and kept, since this step can run again for each row of the steps
    // before it.
    QUARN_TRY(auto graphs, view_.visible_named_graphs());
    named_graphs_ = std::move(graphs);
  }
  for (core::TermId graph : *named_graphs_) {
    if (should_stop()) return {};
    // Bound before execute_path_in resolves the ends, so in `GRAPH ?g { ?g p* ?x }` the walk
    // starts from the current graph's name.
    slot = graph.raw();
    Status status = execute_path_in(step, store::GraphSelector::named(graph), remaining, pending);
    slot = UNBOUND;
    QUARN_CHECK(std::move(status));
    if (branch_done()) return {};
  }
  return {};
}

Status JoinExecutor::execute_path_in(const PathStep& step, store::GraphSelector graph,
                                     const Steps& remaining, const Filters& pending) {
  bool known;
  std::optional<core::TermId> subject = resolve(step.subject, known);
  std::optional<core::TermId> object = resolve(step.object, known);
  const auto& predicate = constants_[step.predicate];
  // Without a known predicate there are no edges to follow, which leaves only the zero-length
  // match.
  if (!predicate) return execute_bound_step(step, graph, subject, object, remaining, pending);

  // Walk from the subject when it is bound, else backwards from the object.
  const bool from_subject = subject.has_value();
  if (!subject && !object) {
    stopped_ = true;
    return {};
  }
  const core::TermId start = from_subject ? *subject : *object;
  const std::optional<core::TermId> target = from_subject ? object : subject;
  const PatternTerm& far_end = from_subject ? step.object : step.subject;
  // `?x ^p* <b>` walks from the object with `reverse` set, so `forwards` is true: the inverse path
  // from ?x to b is a plain p path from b to ?x.
  const bool forwards = from_subject != step.reverse;

  std::vector<core::TermId> reached;
  QUARN_TRY(bool hit, transitive_closure(*predicate, forwards, step.repeat, graph, start, target,
                                         reached));
  // With a target, `reached` holds that one id or nothing, so a pair of bound ends continues at
  // most once however many paths join them.
  if (target && !hit) return {};
  // With both ends variables, a zero-length match needs its node in the graph.
  const bool both_variables = step.subject.is_variable() && step.object.is_variable();
  for (core::TermId id : reached) {
    if (should_stop()) return {};
    if (both_variables && id == start && step.repeat != PathRepeat::OneOrMore) {
      // The zero-length match; a node without quads in the graph has no cycle either.
      QUARN_TRY(bool node, is_graph_node(graph, start));
      if (!node) continue;
    }
    if (target) {
      // Both ends already have their values here, so there is nothing left to bind.
      QUARN_CHECK(execute_node(remaining, pending));
    } else {
      QUARN_CHECK(bind_and_continue(far_end, id, remaining, pending));
    }
    if (branch_done()) return {};
  }
  return {};
}

Status JoinExecutor::execute_bound_step(const PathStep& step, store::GraphSelector graph,
                                        std::optional<core::TermId> subject,
                                        std::optional<core::TermId> object,
                                        const Steps& remaining, const Filters& pending) {
  // One or more steps need at least one edge, and there is none.
  if (step.repeat == PathRepeat::OneOrMore) return {};
  if (!subject && !object) {
    stopped_ = true;
    return {};
  }
  // A zero-length path joins a term only to itself, so two different bound ends cannot match.
  if (subject && object && *subject != *object) return {};
  const core::TermId node = subject ? *subject : *object;
  if (step.subject.is_variable() && step.object.is_variable()) {
    QUARN_TRY(bool in_graph, is_graph_node(graph, node));
    if (!in_graph) return {};
  }
  if (subject && object) return execute_node(remaining, pending);
  // The open end takes the same id as the bound one.
  return bind_and_continue(subject ? step.object : step.subject, node, remaining, pending);
}

// Searches breadth first from `start`, one scan per expanded node, and appends each reached id to
// `out` once. The result is true only when a given target was found; without a target it is false
// even though `out` is filled.
std::expected<bool, ViewError> JoinExecutor::transitive_closure(
    core::TermId predicate, bool forwards, PathRepeat repeat, store::GraphSelector graph,
    core::TermId start, std::optional<core::TermId> target, std::vector<core::TermId>& out) {
  // Two sets, because expanding a node and reporting it differ for `start`. With p+ over a -> b ->
  // a, `start` a is visited but not emitted: the scan of a reports b, the scan of b reports a, and
  // a is not expanded again, so the cycle ends with b, a.
  util::HashSet<core::TermId, core::TermIdHash> visited{start};
  util::HashSet<core::TermId, core::TermIdHash> emitted;
  if (repeat != PathRepeat::OneOrMore) {
    // Marks the zero-length match as reported, so a cycle back to `start` does not add it a second
    // time.
    emitted.insert(start);
    if (target) {
      if (*target == start) {
        out.push_back(start);
        return true;
      }
    } else {
      out.push_back(start);
    }
  }
  std::vector<core::TermId> frontier{start};
  while (!frontier.empty()) {
    std::vector<core::TermId> next;
    for (core::TermId node : frontier) {
      PolicyFilter scan =
          forwards ? view_.quads_for_pattern(node, predicate, std::nullopt, graph)
                   : view_.quads_for_pattern(std::nullopt, predicate, node, graph);
      while (std::optional<ViewItem> item = scan.next()) {
        if (!*item) return std::unexpected(std::move(item->error()));
        core::TermId x = forwards ? (*item)->object : (*item)->subject;
        if (emitted.insert(x).second) {
          if (target) {
            if (x == *target) {
              out.push_back(x);
              return true;
            }
          } else {
            out.push_back(x);
          }
        }
        // For p? the neighbours are reported but not queued, so the walk ends after one edge.
        if (repeat != PathRepeat::ZeroOrOne && visited.insert(x).second) next.push_back(x);
      }
    }
    if (repeat == PathRepeat::ZeroOrOne) break;
    frontier = std::move(next);
  }
  return false;
}

}  // namespace quarn::engine::bindjoin
