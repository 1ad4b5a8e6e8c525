#pragma once
// The lazy operators over solution rows (besides the triple scan). Each factory takes its
// children already built.
#include <functional>
#include <vector>

#include "sparql/eval/expression.h"
#include "sparql/eval/row_source.h"
#include "sparql/eval/solution_table.h"

namespace quarn::sparql {

// One row: the seed (the bindings an EXISTS test substitutes), or all slots unbound.
SourcePtr make_seed(Row seed);
SourcePtr make_empty();

// The rows of a join's right-hand side compatible with a left row, merged with it. The
// right side is either re-evaluated per left row from the row itself (patterns that only
// match data) or read once into a table.
using CorrelatedFactory = std::function<std::expected<SourcePtr, EvalError>(const Row& left)>;
struct RightSide {
  CorrelatedFactory correlated;          // set: evaluate per left row
  std::optional<SolutionTable> table;    // otherwise: the read solutions
};

SourcePtr make_join(SourcePtr left, RightSide right, EvalContext& ctx);
// OPTIONAL with its condition evaluated over each merged row.
SourcePtr make_left_join(SourcePtr left, RightSide right,
                         std::optional<PreparedExpression> condition, EvalContext& ctx,
                         GraphSelector graph);
SourcePtr make_minus(SourcePtr left, SolutionTable right, EvalContext& ctx);
SourcePtr make_union(SourcePtr left, SourcePtr right);
SourcePtr make_filter(SourcePtr input, PreparedExpression condition, EvalContext& ctx,
                      GraphSelector graph);
// starts_solution: the input is not itself an extend, so each row it gives is a new
// solution for BNODE(string) labelling (a chain of extends shares one solution).
SourcePtr make_extend(SourcePtr input, std::size_t slot, PreparedExpression expression,
                      EvalContext& ctx, GraphSelector graph, bool starts_solution);
// VALUES joined with each incoming row; cells hold ids (UNBOUND for UNDEF).
SourcePtr make_values(SourcePtr input, std::vector<std::size_t> slots, std::vector<Row> rows,
                      EvalContext& ctx);
// Keeps the listed slots, then joins with the seed (slots outside the projection that the
// seed binds are restored, rows incompatible with it dropped).
SourcePtr make_project(SourcePtr input, std::vector<std::size_t> slots, Row seed);
SourcePtr make_distinct(SourcePtr input);
// Drops a row equal to the one before it.
SourcePtr make_reduced(SourcePtr input);
SourcePtr make_slice(SourcePtr input, std::uint64_t start, std::optional<std::uint64_t> length);

struct OrderKey {
  PreparedExpression expression;
  bool descending = false;
  std::optional<std::size_t> slot;  // the variable's, when the key is a bare variable
};
// Reads every row, then returns them sorted stably by the keys (term order of ORDER BY).
SourcePtr make_order_by(SourcePtr input, std::vector<OrderKey> keys, EvalContext& ctx);

// Rows of `inner` built afresh for each graph, with the graph's id written into `slot`
// (rows binding the slot to another id are dropped).
using GraphInnerFactory = std::function<std::expected<SourcePtr, EvalError>(Id graph)>;
SourcePtr make_graph_iteration(std::vector<Id> graphs, std::size_t slot, GraphInnerFactory inner);

// A source that fails with the given error when pulled.
SourcePtr make_failure(EvalError error);

}  // namespace quarn::sparql
