#pragma once
// Property paths: for each incoming row, the pairs of nodes a path connects in the active
// graph, with the row's bound ends passed in. Sequences and alternatives keep duplicates
// (they stand for joins and unions); `*`, `+` and `?` give each pair once, and their zero
// steps connect every node of the graph (and a constant end, in the graph or not) to itself.
#include "sparql/algebra/graph_pattern.h"
#include "sparql/algebra/variable_table.h"
#include "sparql/eval/row_source.h"

namespace quarn::sparql {

std::expected<SourcePtr, EvalError> make_path_scan(SourcePtr input, const PathPattern& pattern,
                                                   const VariableTable& vars, EvalContext& ctx,
                                                   GraphSelector graph);

}  // namespace quarn::sparql
