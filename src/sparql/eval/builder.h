#pragma once
// Turns an algebra pattern into a tree of lazy operators.
#include "sparql/algebra/graph_pattern.h"
#include "sparql/algebra/variable_table.h"
#include "sparql/eval/row_source.h"

namespace quarn::sparql {

struct BuildEnv {
  EvalContext& ctx;
  const VariableTable& vars;
  GraphSelector graph;  // the active graph
  Row seed;             // bindings that leaves start from (EXISTS); empty for none
};

std::expected<SourcePtr, EvalError> build_operators(const GraphPattern& pattern, const BuildEnv& env);

// Installs the EXISTS evaluation of ctx for patterns of this variable table.
void install_exists(EvalContext& ctx, const VariableTable& vars);

}  // namespace quarn::sparql
