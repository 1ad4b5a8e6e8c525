#pragma once
// Node expressions: small functional programs written as RDF in the shapes graph. Evaluated
// for one focus node, an expression yields a list of nodes. Expressions are not compiled in
// advance: each evaluation reads the expression's triples from the shapes graph again. The
// literals an expression makes (counts, booleans, sums, function results) are interned into
// the model as they are made.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shacl/adapted/engine_error.h"
#include "shacl/adapted/model.h"
#include "shacl/adapted/node_expr_terms.h"
#include "shacl/adapted/shapes.h"
#include "shacl/adapted/validate.h"
#include "shacl/adapted/model_vocab.h"

namespace quarn::shacl::adapted {

// Expressions nest at most this many levels below their root (depths 0 to 64 evaluate).
inline constexpr std::uint32_t NODE_EXPR_DEPTH_LIMIT = 64;

// Nodes in evaluation order; a node may occur more than once.
using NodeList = std::vector<LocalTermId>;

struct NodeExprContext {
  const ModelGraph& data_graph;
  const ModelGraph& shapes_graph;  // where expressions are read
  const EngineVocab& vocab;
  const NodeExprTerms& node_expr_terms;
  // (variable name, node) pairs that shnex:var reads; the constraints pass none.
  std::span<const std::pair<std::string, LocalTermId>> bindings;
  const EngineShapes& shapes;
  // The nesting of the shape check that evaluates the expression. Conformance checks made by
  // the expression continue at its depth and draw on its allowance of shape checks, so a
  // shape whose expression checks conformance to that same shape stops at the nesting limit.
  NestingState& nesting;
  // What the run's SHACL-SPARQL queries may still spend; conformance checks pass it on.
  QueryBudget* queries = nullptr;
};

// The nodes `expression` yields for `focus`. Callers start at depth 0.
EngineResultOf<NodeList> eval_node_expr(LocalTermId expression, LocalTermId focus,
                                        const NodeExprContext& context, TermTable& terms,
                                        std::uint32_t depth);

// Whether `node` conforms to the shape of `shape_node` (true when that node is no shape): no
// result of a severity that breaks conformance, the rule of every nested check.
EngineResultOf<bool> conforms_to_shape(LocalTermId node, LocalTermId shape_node,
                                       const NodeExprContext& context, TermTable& terms);

// The list without repeats, each node where it first occurs.
NodeList distinct_in_order(std::span<const LocalTermId> list);
// The nodes of `list` that occur in `other`, in the order and with the repeats of `list`.
NodeList retain_present(std::span<const LocalTermId> list, std::span<const LocalTermId> other);
// Every subject and object of the graph, ascending, each once.
NodeList data_nodes(const ModelGraph& graph);

// An optional sign, then ASCII digits and nothing else, as a signed 64-bit number.
std::optional<std::int64_t> parse_signed_count(std::string_view text);

// Literals made by expressions, interned when new.
EngineResultOf<LocalTermId> integer_literal(TermTable& terms, std::int64_t value);
EngineResultOf<LocalTermId> boolean_literal(TermTable& terms, bool value);
// The shortest decimal text that reads back as the same double, never in exponent notation,
// with ".0" appended when it has no ".". An infinite or NaN value, which xsd:decimal cannot
// hold, becomes the xsd:double literal "INF", "-INF" or "NaN".
EngineResultOf<LocalTermId> decimal_literal(TermTable& terms, double value);

}  // namespace quarn::shacl::adapted
