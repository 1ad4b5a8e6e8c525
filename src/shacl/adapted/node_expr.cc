/*
 * Evaluates node expressions by walking their triples recursively. eval_node_expr applies the
 * depth limit and settles the constant cases, then hands a blank node to Evaluation::blank, which
 * tries one key after another and lets the first usable one decide. Operands go back through
 * eval_node_expr one level deeper, so nested steps meet the same limit. Forms that ask about
 * conformance start a nested validate_shape run through conforms_to_shape, which shares the
 * caller's work count and cancel check. Literals made on the way are interned, so the term table
 * is passed along mutable.
 */
#include "shacl/adapted/node_expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "rdf/vocab.h"
#include "shacl/adapted/datatypes.h"
#include "shacl/adapted/node_expr_call.h"
#include "shacl/adapted/model_paths.h"
#include "xsd/number_text.h"

namespace quarn::shacl::adapted {
namespace {

EngineError invalid(const char* text) { return EngineError::invalid(text); }

// Conformance checks started by node expressions stop at this nesting depth, like shape checks;
// the text spells the limit out.
static_assert(SHAPE_NESTING_LIMIT == 48);
constexpr const char* CONFORMANCE_DEPTH_MESSAGE =
    "node expressions check shape conformance more than 48 deep; a shape's node expression "
    "reaches the same shape again through a conformance form";

// Lists of up to this many entries are ordered by insertion sort.
constexpr std::size_t INSERTION_SORT_LIMIT = 20;

// The state for evaluating one blank node, built afresh by eval_node_expr for each. It only
// borrows, so the context and the term table must outlive it. c has to stay the first member,
// because the initialisers of g, v and x read it.
struct Evaluation {
  const NodeExprContext& c;
  TermTable& terms;
  const ModelGraph& g = c.shapes_graph;
  const EngineVocab& v = c.vocab;
  const NodeExprTerms& x = c.node_expr_terms;

  // Takes the first object only: when an expression has several values for one key, the rest play
  // no part.
  std::optional<LocalTermId> key(LocalTermId e, LocalTermId k) const { return g.first_object(e, k); }

  std::optional<std::string_view> text(LocalTermId node) const { return terms.text(node); }
  // Compares the text and nothing else, so the datatype is not looked at and a literal written "1"
  // does not count as true.
  bool is_true(std::optional<LocalTermId> node) const {
    return node && text(*node) == std::optional<std::string_view>("true");
  }
  // Reads the number from the text whatever the datatype is. Nothing comes back for a node without
  // text or with text that does not read as a double, and callers treat such a node as having no
  // number.
  std::optional<double> number(LocalTermId node) const {
    auto t = text(node);
    if (!t) return std::nullopt;
    return xsd::read_double(*t, xsd::FloatWords::AnyCase);
  }

  // Leaves the depth as given, so a caller evaluating an operand has to pass its own depth plus
  // one; otherwise a cyclic expression would never reach the limit.
  EngineResultOf<NodeList> eval(LocalTermId e, LocalTermId focus, std::uint32_t depth) {
    return eval_node_expr(e, focus, c, terms, depth);
  }

  // N: the value of shnex:nodes evaluated, else the focus node alone.
  EngineResultOf<NodeList> nodes_operand(LocalTermId e, LocalTermId focus, std::uint32_t depth) {
    if (auto nodes = key(e, x.nodes)) return eval(*nodes, focus, depth + 1);
    return NodeList{focus};
  }

  // The evaluations of the members of a list, appended; nothing when `list` is not one.
  std::optional<EngineResultOf<NodeList>> members_appended(LocalTermId list, LocalTermId focus,
                                                           std::uint32_t depth) {
    auto members = list_members(g, list, v);
    // Two layers of result: an empty optional means the node is no list, which the caller may turn
    // into an error or fall through on, while an error inside it means that a member failed to
    // evaluate.
    if (!members) return std::nullopt;
    NodeList out;
    for (LocalTermId member : *members) {
      auto values = eval(member, focus, depth + 1);
      if (!values) return values;
      out.insert(out.end(), values->begin(), values->end());
    }
    return out;
  }

  // The chain of retain_present over the members' evaluations; nothing when not a list.
  std::optional<EngineResultOf<NodeList>> intersected(LocalTermId list, LocalTermId focus,
                                                      std::uint32_t depth) {
    auto members = list_members(g, list, v);
    if (!members) return std::nullopt;
    NodeList out;
    for (std::size_t i = 0; i < members->size(); ++i) {
      auto values = eval((*members)[i], focus, depth + 1);
      if (!values) return values;
      // The first member seeds the result and each later one only filters it, so order and repeats
      // come from the first. Members yielding [a, b, a] and [a] give [a, a].
      out = i == 0 ? std::move(*values) : retain_present(out, *values);
    }
    return out;
  }

  // The path starts at the focus node unless shnex:focusNode is given, in which case it starts at
  // each node that expression yields. Values are left in the order they are appended, unlike the
  // sh:path form in blank, which sorts them.
  EngineResultOf<NodeList> path_values(LocalTermId e, LocalTermId path_node, LocalTermId focus,
                                       std::uint32_t depth) {
    NodeList from{focus};
    if (auto focus_node = key(e, x.focusNode)) {
      auto evaluated = eval(*focus_node, focus, depth + 1);
      if (!evaluated) return evaluated;
      from = std::move(*evaluated);
    }
    // Compiled once ahead of the loop, so a malformed path is an error even when there is no node
    // to start from.
    auto path = compile_engine_path(path_node, g, terms, v, 0);
    if (!path) return std::unexpected(path.error());
    NodeList out;
    for (LocalTermId node : from) eval_path_from(*path, node, c.data_graph, out, &c.nesting.cancel);
    return out;
  }

  EngineResultOf<NodeList> sum(const NodeList& list) {
    // Negative zero is the true neutral element of floating-point addition: adding -0.0 to it
    // keeps -0.0, where a start of 0.0 would lose the sign. An empty list still gives the integer
    // 0, through the cast below.
    double total = -0.0;
    bool all_integers = true;
    for (LocalTermId node : list) {
      // One member that is not an xsd:integer literal turns the whole sum into a decimal, even if
      // it has no number and adds nothing. The integers 1 and 2 give 3, while the integer 1 and an
      // IRI give 1.0.
      if (!terms.is_literal(node) || terms.record(node).datatype != v.xsd_integer) all_integers = false;
      if (auto n = number(node)) total += *n;
    }
    EngineResultOf<LocalTermId> made;
    if (all_integers) {
      // Truncated toward zero, saturated at the 64-bit range; NaN gives 0.
      constexpr double LIMIT = 9223372036854775808.0;  // 2^63
      // Converting a double outside the 64-bit range is undefined behaviour in C++, so the range
      // is tested before the cast. The bound is 2^63 because the largest int64 value, 2^63 - 1,
      // has no exact double; -2^63 itself takes the saturating branch with the same result.
      std::int64_t whole = 0;
      if (std::isnan(total)) {
        whole = 0;
      } else if (total >= LIMIT) {
        whole = std::numeric_limits<std::int64_t>::max();
      } else if (total <= -LIMIT) {
        whole = std::numeric_limits<std::int64_t>::min();
      } else {
        whole = static_cast<std::int64_t>(total);
      }
      made = integer_literal(terms, whole);
    } else {
      made = decimal_literal(terms, total);
    }
    if (!made) return std::unexpected(made.error());
    return NodeList{*made};
  }

  // The chosen node itself: a later node replaces it only when both have numbers and, for
  // the maximum, the later one is strictly greater; for the minimum, unless it is.
  NodeList extreme(const NodeList& list, bool maximum) const {
    if (list.empty()) return {};
    LocalTermId choice = list.front();
    // Among equal numbers the maximum keeps the earliest node and the minimum takes the latest:
    // for 2 and then 2.0, max yields the node 2 and min the node 2.0. A first node without a
    // number is never displaced, as every comparison with it is skipped.
    for (std::size_t i = 1; i < list.size(); ++i) {
      auto current = number(choice), candidate = number(list[i]);
      if (!current || !candidate) continue;
      bool greater = *candidate > *current;
      if (maximum ? greater : !greater) choice = list[i];
    }
    return {choice};
  }

  // Computes all keys first and sorts afterwards, so the key expression runs once per node rather
  // than once per comparison.
  EngineResultOf<NodeList> order_by(LocalTermId e, LocalTermId key_expression, LocalTermId focus,
                                    std::uint32_t depth) {
    auto nodes = nodes_operand(e, focus, depth);
    if (!nodes) return nodes;
    struct Entry {
      std::optional<LocalTermId> key;
      LocalTermId node;
    };
    std::vector<Entry> entries;
    for (LocalTermId node : *nodes) {
      // The node being sorted becomes the focus of the key expression, in place of the focus of
      // the whole expression.
      auto keyed = eval(key_expression, node, depth + 1);
      if (!keyed) return keyed;
      // Only the first value of the key expression counts; an expression that yields nothing
      // leaves the node without a key.
      entries.push_back({keyed->empty() ? std::nullopt : std::optional(keyed->front()), node});
    }
    bool descending = is_true(key(e, x.desc));
    // Any outcome of the comparison other than the wanted one reads as "not before", so equal or
    // incomparable keys leave two nodes as they stand relative to each other. Descending order
    // swaps the test instead of reversing the list, which keeps ties in their original order.
    auto before = [&](const Entry& a, const Entry& b) {
      if (a.key && b.key) {
        LiteralOrder order = compare_literals(terms, v, *a.key, *b.key);
        return descending ? order == LiteralOrder::Greater : order == LiteralOrder::Less;
      }
      if (b.key) return !descending;  // nodes without a key first when ascending
      if (a.key) return descending;   // and last when descending
      return false;
    };
    // Neighbours are swapped only when the later one is strictly before the earlier, so ties keep
    // their order here just as they do under stable_sort.
    if (entries.size() <= INSERTION_SORT_LIMIT) {
      for (std::size_t i = 1; i < entries.size(); ++i) {
        for (std::size_t j = i; j > 0 && before(entries[j], entries[j - 1]); --j) {
          std::swap(entries[j], entries[j - 1]);
        }
      }
    } else {
      std::stable_sort(entries.begin(), entries.end(), before);
    }
    NodeList out;
    out.reserve(entries.size());
    for (const Entry& entry : entries) out.push_back(entry.node);
    return out;
  }

  // The name focusNode is answered ahead of the bindings, so a binding of that name has no effect.
  // An unbound name yields the empty list, not an error.
  EngineResultOf<NodeList> var(LocalTermId name, LocalTermId focus) const {
    auto t = text(name);
    if (t == std::optional<std::string_view>("focusNode")) return NodeList{focus};
    for (const auto& [bound, node] : c.bindings) {
      if (t && bound == *t) return NodeList{node};
    }
    return NodeList{};
  }

  EngineResultOf<bool> conforms(LocalTermId node, LocalTermId shape) {
    return conforms_to_shape(node, shape, c, terms);
  }

  // The nodes of `list`, in order, that conform to `shape`; at most `limit` of them.
  EngineResultOf<NodeList> conforming(const NodeList& list, LocalTermId shape,
                                      std::size_t limit = SIZE_MAX) {
    NodeList out;
    for (LocalTermId node : list) {
      // Tested before the next check, so that once the limit is reached no further shape check is
      // run or charged to the work count. With a limit of 1 the search ends at the first
      // conforming node.
      if (out.size() >= limit) break;
      auto ok = conforms(node, shape);
      if (!ok) return std::unexpected(ok.error());
      if (*ok) out.push_back(node);
    }
    return out;
  }

  EngineResultOf<NodeList> boolean(bool value) {
    auto made = boolean_literal(terms, value);
    if (!made) return std::unexpected(made.error());
    return NodeList{*made};
  }

  // The first row of the table whose key the blank node has decides.
  EngineResultOf<NodeList> blank(LocalTermId e, LocalTermId f, std::uint32_t d) {
    if (auto value = key(e, x.pathValues)) return path_values(e, *value, f, d);
    // Counts the list as evaluated, repeats included: [a, a, b] gives 3. A distinct count needs
    // shnex:distinct inside it.
    if (auto value = key(e, x.count)) {
      auto list = eval(*value, f, d + 1);
      if (!list) return list;
      auto made = integer_literal(terms, static_cast<std::int64_t>(list->size()));
      if (!made) return std::unexpected(made.error());
      return NodeList{*made};
    }
    if (auto value = key(e, x.distinct)) {
      auto list = eval(*value, f, d + 1);
      if (!list) return list;
      return distinct_in_order(*list);
    }
    if (auto value = key(e, x.exists)) {
      auto list = eval(*value, f, d + 1);
      if (!list) return list;
      return boolean(!list->empty());
    }
    if (auto value = key(e, x.if_)) {
      auto condition = eval(*value, f, d + 1);
      if (!condition) return condition;
      // An empty condition counts as false, and only its first node is read.
      bool holds = !condition->empty() && text(condition->front()) == std::optional<std::string_view>("true");
      // Only the chosen branch is evaluated, so an error in the other one never shows. A missing
      // branch yields the empty list.
      auto branch = key(e, holds ? x.then : x.else_);
      if (!branch) return NodeList{};
      return eval(*branch, f, d + 1);
    }
    if (auto value = key(e, x.concat)) {
      auto out = members_appended(*value, f, d);
      if (!out) return std::unexpected(invalid("shnex:concat needs a list"));
      // The moved value may still hold the error of a member, which passes to the caller
      // unchanged.
      return std::move(*out);
    }
    if (auto value = key(e, x.sum)) {
      auto list = eval(*value, f, d + 1);
      if (!list) return list;
      return sum(*list);
    }
    for (auto [k, maximum] : {std::pair{x.min, false}, std::pair{x.max, true}}) {
      if (auto value = key(e, k)) {
        auto list = eval(*value, f, d + 1);
        if (!list) return list;
        return extreme(*list, maximum);
      }
    }
    // Limit is tried first and returns, so on a node with both keys the offset is not applied; to
    // combine them, one expression has to be nested in the other through shnex:nodes.
    for (auto [k, is_limit] : {std::pair{x.limit, true}, std::pair{x.offset, false}}) {
      if (auto value = key(e, k)) {
        auto list = nodes_operand(e, f, d);
        if (!list) return list;
        auto t = text(*value);
        auto n = t ? parse_signed_count(*t) : std::nullopt;
        // A count that cannot be read leaves the list whole.
        if (!n) return list;
        // Clamped to between 0 and the list size, so that resize never adds nodes and erase never
        // runs past the end. With five nodes, a limit of 7 keeps all five and an offset of 7
        // leaves none; a count of -1 acts as 0.
        std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0)), list->size()));
        if (is_limit) {
          list->resize(count);
        } else {
          list->erase(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(count));
        }
        return list;
      }
    }
    if (auto value = key(e, x.intersection)) {
      auto out = intersected(*value, f, d);
      if (!out) return std::unexpected(invalid("shnex:intersection needs a list"));
      if (!*out) return std::move(*out);
      // Repeats are dropped but the order of the first member is kept, whereas sh:intersection
      // further down sorts its result.
      return distinct_in_order(**out);
    }
    if (auto value = key(e, x.remove)) {
      auto list = nodes_operand(e, f, d);
      if (!list) return list;
      auto removed = eval(*value, f, d + 1);
      if (!removed) return removed;
      // Drops every occurrence of a removed node, and the nodes that remain keep their order and
      // repeats.
      std::erase_if(*list, [&](LocalTermId node) {
        return std::find(removed->begin(), removed->end(), node) != removed->end();
      });
      return list;
    }
    if (auto value = key(e, x.instancesOf)) {
      auto classes = eval(*value, f, d + 1);
      if (!classes) return classes;
      NodeList out;
      for (LocalTermId cls : *classes) engine_class_instances(c.data_graph, v, cls, out);
      // A node may be an instance of several of the classes, so the collected nodes are sorted and
      // made unique.
      sort_unique(out);
      return out;
    }
    if (auto value = key(e, x.orderBy)) return order_by(e, *value, f, d);
    if (auto value = key(e, x.var)) return var(*value, f);
    if (auto value = key(e, x.flatMap)) {
      auto list = nodes_operand(e, f, d);
      if (!list) return list;
      NodeList out;
      for (LocalTermId node : *list) {
        // Each node in turn is the focus of the mapped expression, and the results are joined in
        // that order with repeats kept.
        auto mapped = eval(*value, node, d + 1);
        if (!mapped) return mapped;
        out.insert(out.end(), mapped->begin(), mapped->end());
      }
      return out;
    }
    if (auto value = key(e, x.conformsToShape)) {
      auto members = list_members(g, *value, v);
      if (!members) return std::unexpected(invalid("shnex:conformsToShape needs a list"));
      if (members->size() != 2) {
        return std::unexpected(invalid("shnex:conformsToShape takes a node and a shape"));
      }
      auto node = eval((*members)[0], f, d + 1);
      if (!node) return node;
      // The shape is itself an expression here, unlike in shnex:filterShape, shnex:findFirst,
      // shnex:matchAll and shnex:nodesMatching, which take their value directly as the shape node.
      auto shape = eval((*members)[1], f, d + 1);
      if (!shape) return shape;
      // With no node or no shape there is nothing to decide, so the answer is the empty list
      // rather than false. When an operand yields several nodes, only the first is used.
      if (node->empty() || shape->empty()) return NodeList{};
      auto ok = conforms(node->front(), shape->front());
      if (!ok) return std::unexpected(ok.error());
      return boolean(*ok);
    }
    for (auto [k, limit] : {std::pair{x.filterShape, SIZE_MAX}, std::pair{x.findFirst, std::size_t{1}}}) {
      if (auto value = key(e, k)) {
        auto list = nodes_operand(e, f, d);
        if (!list) return list;
        return conforming(*list, *value, limit);
      }
    }
    if (auto value = key(e, x.matchAll)) {
      auto list = nodes_operand(e, f, d);
      if (!list) return list;
      // Stops at the first node that does not conform; an empty list gives true.
      for (LocalTermId node : *list) {
        auto ok = conforms(node, *value);
        if (!ok) return std::unexpected(ok.error());
        if (!*ok) return boolean(false);
      }
      return boolean(true);
    }
    if (auto value = key(e, x.nodesMatching)) return conforming(data_nodes(c.data_graph), *value);
    if (auto call = function_call_of(g, terms, e)) return eval_function_call(*call, f, c, terms, d);
    // A blank node that is itself an RDF list yields the values of its members joined together. If
    // the list cannot be read, the keys below still get their turn.
    if (key(e, v.first)) {
      if (auto out = members_appended(e, f, d)) return std::move(*out);
    }
    if (auto value = key(e, v.path)) {
      NodeList from{f};
      if (auto nodes = key(e, v.nodes)) {
        auto evaluated = eval(*nodes, f, d + 1);
        if (!evaluated) return evaluated;
        from = std::move(*evaluated);
      }
      auto path = compile_engine_path(*value, g, terms, v, 0);
      if (!path) return std::unexpected(path.error());
      NodeList out;
      for (LocalTermId node : from) eval_path_from(*path, node, c.data_graph, out, &c.nesting.cancel);
      // The sh: forms of path, union and intersection give sets: sorted by id and without repeats,
      // unlike their shnex: counterparts.
      sort_unique(out);
      return out;
    }
    if (auto value = key(e, v.filterShape)) {
      // There is no fallback to the focus node here, unlike in the forms that use nodes_operand.
      auto nodes = key(e, v.nodes);
      if (!nodes) return std::unexpected(invalid("sh:filterShape node expression needs sh:nodes"));
      auto list = eval(*nodes, f, d + 1);
      if (!list) return list;
      return conforming(*list, *value);
    }
    if (auto value = key(e, v.union_)) {
      // A value that is not a list is no error at this point: control falls through, and the
      // expression ends as unsupported unless sh:intersection applies.
      if (auto out = members_appended(*value, f, d)) {
        if (*out) sort_unique(**out);
        return std::move(*out);
      }
    }
    if (auto value = key(e, v.intersection)) {
      if (auto out = intersected(*value, f, d)) {
        if (*out) sort_unique(**out);
        return std::move(*out);
      }
    }
    // A blank node with triples but no usable key is an error, while one without triples in the
    // shapes graph yields nothing.
    if (!g.with_subject(e).empty()) return std::unexpected(invalid("unsupported node expression"));
    return NodeList{};
  }
};

EngineResultOf<LocalTermId> typed_literal(TermTable& terms, std::string_view lexical,
                                          std::string_view datatype) {
  return terms.intern_literal(lexical, "", rdf::Direction::None, datatype);
}

}  // namespace

EngineResultOf<NodeList> eval_node_expr(LocalTermId expression, LocalTermId focus,
                                        const NodeExprContext& context, TermTable& terms,
                                        std::uint32_t depth) {
  // This also ends expressions that contain themselves: each round adds a level, and depth 65 is
  // refused.
  if (depth > NODE_EXPR_DEPTH_LIMIT) return std::unexpected(invalid("node expression nested too deeply"));
  if (expression == context.vocab.this_) return NodeList{focus};
  // Anything that is neither sh:this nor a blank node is a constant and yields itself, without a
  // look at the shapes graph.
  if (!terms.is_blank(expression)) return NodeList{expression};
  Evaluation evaluation{context, terms};
  return evaluation.blank(expression, focus, depth);
}

EngineResultOf<bool> conforms_to_shape(LocalTermId node, LocalTermId shape_node,
                                       const NodeExprContext& context, TermTable& terms) {
  auto shape = context.shapes.shape_of(shape_node);
  if (!shape) return true;
  // Depth 48 is still checked and 49 is refused. The test comes after the shape lookup, so a node
  // that is no shape conforms at any depth.
  if (context.nesting.depth > SHAPE_NESTING_LIMIT) {
    return std::unexpected(EngineError{EngineError::Kind::RecursionLimit, CONFORMANCE_DEPTH_MESSAGE});
  }
  const EngineVocab& v = context.vocab;
  StopRule stop{true, 1, std::vector<LocalTermId>{v.Violation, v.Warning, v.Info}};
  // A fresh nesting path, continuing at the caller's depth, work count and cancel check.
  NestingState nested;
  nested.depth = context.nesting.depth;
  nested.work = context.nesting.work;
  nested.work_limit = context.nesting.work_limit;
  nested.cancel = context.nesting.cancel;
  EngineContext inner{stop,          context.data_graph, context.shapes,          context.shapes_graph,
                      context.vocab, terms,              context.node_expr_terms, &nested.cancel,
                      context.queries};
  EngineResults results;
  LocalTermId one[1] = {node};
  auto checked = validate_shape(inner, *shape, one, results, nested);
  // Copied back before the error test, so the work of a failed check is charged as well. Without
  // this each nested check would start from the same count, and the work limit would not bound
  // their sum. The depth is not copied back, as the caller's own nesting has not changed.
  context.nesting.work = nested.work;
  context.nesting.cancel = nested.cancel;
  if (!checked) return std::unexpected(checked.error());
  // Results of other severities may be present and the node still conforms.
  return results.count_if([&](LocalTermId severity) { return breaks_conformance(v, severity); }) ==
         0;
}

// Searches the output for each node, so the time grows with the square of the number of distinct
// nodes. [b, a, b] becomes [b, a].
NodeList distinct_in_order(std::span<const LocalTermId> list) {
  NodeList out;
  for (LocalTermId node : list) {
    if (std::find(out.begin(), out.end(), node) == out.end()) out.push_back(node);
  }
  return out;
}

NodeList retain_present(std::span<const LocalTermId> list, std::span<const LocalTermId> other) {
  NodeList out;
  for (LocalTermId node : list) {
    if (std::find(other.begin(), other.end(), node) != other.end()) out.push_back(node);
  }
  return out;
}

NodeList data_nodes(const ModelGraph& graph) {
  NodeList out;
  // Two entries per triple are the most there can be before repeats are removed; predicates are
  // not collected.
  out.reserve(graph.size() * 2);
  for (const TripleIds& t : graph.spo()) {
    out.push_back(t.s);
    out.push_back(t.o);
  }
  sort_unique(out);
  return out;
}

std::optional<std::int64_t> parse_signed_count(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    // Keeps the next step from wrapping around. The bound is 1844674407370955160; ten times that
    // plus 9 is 18446744073709551609, which still fits in 64 unsigned bits.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  constexpr std::uint64_t MAX = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    // The negative range reaches one further than the positive, to -2^63. That value is returned
    // by name because its magnitude has no positive int64 to negate.
    if (magnitude > MAX + 1) return std::nullopt;
    return magnitude == MAX + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > MAX) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

EngineResultOf<LocalTermId> integer_literal(TermTable& terms, std::int64_t value) {
  return typed_literal(terms, std::to_string(value), rdf::ns::XSD_INTEGER);
}

EngineResultOf<LocalTermId> boolean_literal(TermTable& terms, bool value) {
  return typed_literal(terms, value ? "true" : "false", rdf::ns::XSD_BOOLEAN);
}

EngineResultOf<LocalTermId> decimal_literal(TermTable& terms, double value) {
  if (std::isnan(value)) return typed_literal(terms, "NaN", rdf::ns::XSD_DOUBLE);
  if (std::isinf(value)) return typed_literal(terms, value > 0 ? "INF" : "-INF", rdf::ns::XSD_DOUBLE);
  // The fixed form of the smallest subnormal double has 326 characters.
  char buffer[400];
  // Without a precision argument, to_chars writes the fewest digits that read back as the same
  // double: 0.5 stays "0.5", while 3 comes out as "3" and gets its ".0" below.
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, written.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return typed_literal(terms, text, rdf::ns::XSD_DECIMAL);
}

}  // namespace quarn::shacl::adapted
