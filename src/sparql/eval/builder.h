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
  // Variables bound to one term from the start of every solution, sub-selects, MINUS and
  // EXISTS included (the caller's pre-bound variables); empty for none. The seed holds them
  // too.
  Row fixed;
  // Whether every row the operators yield will be read: they feed an ORDER BY, a GROUP BY or a
  // table read whole (no LIMIT, EXISTS or ASK stops their reader early).
  bool reads_all = false;
};

std::expected<SourcePtr, EvalError> build_operators(const GraphPattern& pattern, const BuildEnv& env);

// Installs the EXISTS evaluation of ctx for patterns of this variable table; `fixed` as in
// BuildEnv.
void install_exists(EvalContext& ctx, const VariableTable& vars, Row fixed = {});

}  // namespace quarn::sparql
