/*
 * Turns property paths written in the shapes graph into EnginePath trees, then evaluates those
 * trees over a data graph. compile_engine_path recurses over the nodes of the path and reads its
 * lists through walk_list, so malformed lists, excessive depth and too many steps end in an error
 * before any evaluation. eval_path_from hands one node to step, which recurses over the compiled
 * tree and appends unsorted nodes; sorting and removing duplicates happens between stages and once
 * more at the end. eval_path_batch repeats this for each focus node and packs the rows into a
 * ValueSet. During evaluation a stopped cancel check shortens the result without an error, so
 * callers have to test it themselves.
 */
#include "shacl/adapted/model_paths.h"

#include <algorithm>

#include "util/hash_tables.h"

namespace quarn::shacl::adapted {
namespace {

EngineError path_error(const char* text) { return EngineError::invalid(text); }

// One step of a path from a set of nodes, forward or inverted, into `out` (unsorted). Every
// node a predicate is followed from is a step of `cancel`; once it stops, no more nodes are
// reached and `out` is left incomplete.
void step(const EnginePath& path, std::span<const LocalTermId> from, bool inverted,
          const ModelGraph& graph, std::vector<LocalTermId>& out, util::CancelCheck* cancel);

// Unlike step, this replaces what `out` held, so `from` must not be a view of `out`. Callers keep
// two separate buffers for that reason.
void sorted_step(const EnginePath& path, std::span<const LocalTermId> from, bool inverted,
                 const ModelGraph& graph, std::vector<LocalTermId>& out,
                 util::CancelCheck* cancel) {
  out.clear();
  step(path, from, inverted, graph, out, cancel);
  sort_unique(out);
}

// Nodes reachable in one or more steps; a hash set of visited nodes, one round per frontier.
void closure(const EnginePath& inner, std::span<const LocalTermId> from, bool inverted,
             const ModelGraph& graph, std::vector<LocalTermId>& out, util::CancelCheck* cancel) {
  // The start nodes are not put in `visited`: they count as reached only if a path leads back to
  // them. With a to b and b to a, starting at a yields b in the first round and a in the second;
  // the third finds only b again, and the loop ends.
  util::HashSet<LocalTermId> visited;
  std::vector<LocalTermId> frontier(from.begin(), from.end()), next;
  while (!frontier.empty()) {
    sorted_step(inner, frontier, inverted, graph, next, cancel);
    frontier.clear();
    for (LocalTermId n : next) {
      // Only nodes seen for the first time go into the next frontier, which is what ends the loop
      // on cyclic data.
      if (visited.insert(n).second) {
        out.push_back(n);
        frontier.push_back(n);
      }
    }
  }
}

// `inverted` is handed down the tree rather than rewriting the path. Results are appended after
// whatever `out` already holds, duplicates included, so a caller that needs a set must reduce it
// afterwards.
void step(const EnginePath& path, std::span<const LocalTermId> from, bool inverted,
          const ModelGraph& graph, std::vector<LocalTermId>& out, util::CancelCheck* cancel) {
  using K = EnginePath::Kind;
  switch (path.kind) {
    case K::Predicate:
      for (LocalTermId node : from) {
        if (cancel && cancel->stop_step()) [[unlikely]] return;
        if (inverted) {
          for (const TripleIds& t : graph.with_predicate_object(path.iri, node)) out.push_back(t.o);
        } else {
          for (const TripleIds& t : graph.with_subject_predicate(node, path.iri)) out.push_back(t.o);
        }
      }
      return;
    // Flipping the flag, not setting it, makes an inverse inside an inverse cancel out.
    case K::Inverse: step(path.members[0], from, !inverted, graph, out, cancel); return;
    case K::Alternative:
      // Each alternative starts from the same nodes, so a value reached by two of them is appended
      // twice here.
      for (const EnginePath& member : path.members) step(member, from, inverted, graph, out, cancel);
      return;
    case K::Sequence: {
      // The intermediate nodes need buffers of their own: `out` may already hold results of
      // sibling alternatives, and sorted_step would clear them.
      std::vector<LocalTermId> current(from.begin(), from.end()), next;
      auto apply = [&](const EnginePath& member) {
        sorted_step(member, current, inverted, graph, next, cancel);
        current.swap(next);
      };
      // An inverted sequence runs its members last to first, each inverted: for a/b, b is undone
      // before a. An empty intermediate set ends the walk early, as nothing can follow from it.
      if (inverted) {
        for (auto m = path.members.rbegin(); m != path.members.rend() && !current.empty(); ++m) apply(*m);
      } else {
        for (auto m = path.members.begin(); m != path.members.end() && !current.empty(); ++m) apply(*m);
      }
      out.insert(out.end(), current.begin(), current.end());
      return;
    }
    case K::ZeroOrMore:
      // Zero steps means the start nodes themselves. closure may append them again when the data
      // has a cycle.
      out.insert(out.end(), from.begin(), from.end());
      closure(path.members[0], from, inverted, graph, out, cancel);
      return;
    case K::OneOrMore: closure(path.members[0], from, inverted, graph, out, cancel); return;
    case K::ZeroOrOne:
      out.insert(out.end(), from.begin(), from.end());
      step(path.members[0], from, inverted, graph, out, cancel);
      return;
  }
}

}  // namespace

// On false, `members` keeps what was appended before the walk failed; list_members discards that
// partial result. A head equal to nil is a valid empty list.
bool walk_list(const ModelGraph& graph, LocalTermId head, const EngineVocab& vocab,
               std::vector<LocalTermId>& members) {
  std::size_t count = 0;
  LocalTermId current = head;
  while (current != vocab.nil) {
    auto first = graph.first_object(current, vocab.first);
    auto rest = graph.first_object(current, vocab.rest);
    if (!first || !rest) return false;
    // A list without a cycle spends two triples on each member, so it reaches nil before this
    // count. Two nodes pointing at each other in a graph of 4 triples give 4 members, then stop
    // here.
    if (count == graph.size()) return false;  // longer than the graph: it comes back on itself
    members.push_back(*first);
    ++count;
    current = *rest;
  }
  return true;
}

std::optional<std::vector<LocalTermId>> list_members(const ModelGraph& graph, LocalTermId head,
                                                     const EngineVocab& vocab) {
  std::vector<LocalTermId> members;
  if (!walk_list(graph, head, vocab, members)) return std::nullopt;
  return members;
}

namespace {

// `steps` counts the path nodes built so far: a path that names one node twice at every level
// would otherwise grow exponentially while staying within the depth limit.
EngineResultOf<EnginePath> compile_path(LocalTermId node, const ModelGraph& g,
                                        const TermTable& terms, const EngineVocab& vocab,
                                        std::uint32_t depth, std::uint32_t& steps) {
  using K = EnginePath::Kind;
  // This also ends a path that contains itself, since each nested level adds one to the depth.
  if (depth > PATH_DEPTH_LIMIT) return std::unexpected(path_error("property path nested too deeply"));
  // The counter is shared by reference across all branches, while depth is passed by value. If
  // each level lists the next node twice, 13 levels below the root already make 16383 steps, past
  // the limit of 10000 though far from the depth limit.
  if (++steps > PATH_STEP_LIMIT) {
    return std::unexpected(EngineError::limit("a property path has more than " +
                                              std::to_string(PATH_STEP_LIMIT) + " steps"));
  }
  if (terms.is_iri(node)) return EnginePath{K::Predicate, node, {}};
  if (terms.is_literal(node)) {
    return std::unexpected(path_error("a literal is not a valid property path"));
  }
  auto compile_members = [&](const std::vector<LocalTermId>& nodes, K kind)
      -> EngineResultOf<EnginePath> {
    EnginePath path{kind, NONE_ID, {}};
    for (LocalTermId member : nodes) {
      auto compiled = compile_path(member, g, terms, vocab, depth + 1, steps);
      if (!compiled) return compiled;
      path.members.push_back(std::move(*compiled));
    }
    return path;
  };
  // The checks run in a fixed order, so a node with rdf:first is read as a sequence even if it
  // also carries one of the path predicates tested below.
  if (g.first_object(node, vocab.first)) {
    auto members = list_members(g, node, vocab);
    if (!members) return std::unexpected(path_error("blank node is not a valid property path"));
    if (members->size() < 2) {
      return std::unexpected(path_error("a sequence path needs at least two steps"));
    }
    return compile_members(*members, K::Sequence);
  }
  if (auto inner = g.first_object(node, vocab.inversePath)) return compile_members({*inner}, K::Inverse);
  if (auto list = g.first_object(node, vocab.alternativePath)) {
    auto members = list_members(g, *list, vocab);
    if (!members) return std::unexpected(path_error("sh:alternativePath is not a well-formed list"));
    if (members->size() < 2) {
      return std::unexpected(path_error("sh:alternativePath needs at least two alternatives"));
    }
    return compile_members(*members, K::Alternative);
  }
  if (auto inner = g.first_object(node, vocab.zeroOrMorePath)) return compile_members({*inner}, K::ZeroOrMore);
  if (auto inner = g.first_object(node, vocab.oneOrMorePath)) return compile_members({*inner}, K::OneOrMore);
  if (auto inner = g.first_object(node, vocab.zeroOrOnePath)) return compile_members({*inner}, K::ZeroOrOne);
  return std::unexpected(path_error("blank node is not a valid property path"));
}

}  // namespace

EngineResultOf<EnginePath> compile_engine_path(LocalTermId node, const ModelGraph& g,
                                               const TermTable& terms, const EngineVocab& vocab,
                                               std::uint32_t depth) {
  std::uint32_t steps = 0;
  return compile_path(node, g, terms, vocab, depth, steps);
}

void eval_path_from(const EnginePath& path, LocalTermId node, const ModelGraph& graph,
                    std::vector<LocalTermId>& out, util::CancelCheck* cancel) {
  // Kept as an index because step may reallocate `out`. Only the new tail is sorted: with 9, 2
  // already there and 5, 3, 5 appended, the result is 9, 2, 3, 5.
  std::size_t start = out.size();
  LocalTermId from[1] = {node};
  step(path, from, false, graph, out, cancel);
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
  out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(start), out.end()), out.end());
}

std::string display_path(const EnginePath& path, const TermTable& terms) {
  using K = EnginePath::Kind;
  auto join = [&](const char* separator) {
    std::string text = "(";
    for (std::size_t i = 0; i < path.members.size(); ++i) {
      if (i) text += separator;
      text += display_path(path.members[i], terms);
    }
    return text + ")";
  };
  switch (path.kind) {
    // An IRI whose text cannot be found is shown as "<>".
    case K::Predicate: return "<" + std::string(terms.text(path.iri).value_or("")) + ">";
    case K::Inverse: {
      // "^" takes one path element, so an inverse inside an inverse goes in parentheses.
      std::string inner = display_path(path.members[0], terms);
      return path.members[0].kind == K::Inverse ? "^(" + inner + ")" : "^" + inner;
    }
    case K::Sequence: return join("/");
    case K::Alternative: return join("|");
    case K::ZeroOrMore: return "(" + display_path(path.members[0], terms) + ")*";
    case K::OneOrMore: return "(" + display_path(path.members[0], terms) + ")+";
    case K::ZeroOrOne: return "(" + display_path(path.members[0], terms) + ")?";
  }
  return {};
}

// `offsets` starts with 0 and gains one end per row, so it stays one longer than `focus`. Rows of
// two and then no values give 0, 2, 2. `row_values` must not point into `values`, which may
// reallocate during the insert.
void ValueSet::add_row(LocalTermId node, std::span<const LocalTermId> row_values) {
  focus.push_back(node);
  values.insert(values.end(), row_values.begin(), row_values.end());
  offsets.push_back(static_cast<std::uint32_t>(values.size()));
}

ValueSet eval_path_batch(const EnginePath& path, std::span<const LocalTermId> focus,
                         const ModelGraph& graph, util::CancelCheck* cancel) {
  ValueSet set;
  set.focus.reserve(focus.size());
  set.offsets.reserve(focus.size() + 1);
  std::vector<LocalTermId> row;
  for (LocalTermId node : focus) {
    // Tested before each row, so a row cut short by the stop is still added and the focus nodes
    // after it get none.
    if (cancel && cancel->stopped()) break;
    // eval_path_from appends, so without this each row would also carry the values of the rows
    // before it.
    row.clear();
    eval_path_from(path, node, graph, row, cancel);
    set.add_row(node, row);
  }
  return set;
}

ValueSet identity_value_set(std::span<const LocalTermId> focus) {
  ValueSet set;
  for (LocalTermId node : focus) set.add_row(node, std::span<const LocalTermId>(&node, 1));
  return set;
}

}  // namespace quarn::shacl::adapted
