#pragma once
// Walking and rebuilding the algebra: the direct children of a node, the expressions a
// pattern node holds, and a rebuild of a node with new children.
#include <functional>
#include <vector>

#include "sparql/algebra/expression.h"
#include "sparql/algebra/graph_pattern.h"

namespace quarn::sparql {

// The direct sub-patterns of a pattern node, left to right (patterns inside its expressions
// are not visited).
void for_each_child(const GraphPattern& pattern, const std::function<void(const GraphPattern&)>& visit);

// The expressions a pattern node holds directly: filter and left-join conditions, BIND and
// select expressions, ORDER BY keys, GROUP BY keys and aggregate arguments.
void for_each_expression(const GraphPattern& pattern,
                         const std::function<void(const Expression&)>& visit);

// The direct operands of an expression. An EXISTS has none: its pattern is the
// ExistsExpression's own.
void for_each_operand(const Expression& expression,
                      const std::function<void(const Expression&)>& visit);

// The same node with each direct sub-pattern replaced by rebuild(child); everything else is
// copied.
GraphPattern rebuild_children(const GraphPattern& pattern,
                              const std::function<GraphPattern(const GraphPattern&)>& rebuild);

// The variables a pattern binds in scope (the standard's in-scope rule), in first-seen order,
// without pattern blank nodes and generated variables.
std::vector<Variable> in_scope_variables(const GraphPattern& pattern);

}  // namespace quarn::sparql
