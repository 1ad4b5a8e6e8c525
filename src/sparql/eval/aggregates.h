#pragma once
// GROUP BY with its aggregates: reads every input row, sorts the rows into groups by the
// key values and folds each aggregate's argument values group by group. One row comes out
// per group, in the order the groups were first seen, binding the keys that are plain
// variables and each aggregate's variable (left unbound when the aggregate fails). Without
// keys there is exactly one group, even over no rows.
#include <optional>
#include <string>
#include <vector>

#include "sparql/algebra/graph_pattern.h"
#include "sparql/eval/expression.h"
#include "sparql/eval/row_source.h"

namespace quarn::sparql {

struct GroupKey {
  PreparedExpression expression;
  std::optional<std::size_t> slot;  // the key's own variable, bound in the output
};

struct AggregateSpec {
  AggregateFunction function = AggregateFunction::Count;
  bool distinct = false;
  // Absent for COUNT(*). A plain variable argument is read from its slot directly.
  std::optional<PreparedExpression> argument;
  std::optional<std::size_t> argument_slot;
  // COUNT(DISTINCT *): the slots of the variables in scope of the grouped pattern, which tell
  // its solutions apart (pattern blank nodes and path intermediates have slots too, but are
  // no part of a solution).
  std::vector<std::size_t> solution_slots;
  std::string separator;
  std::size_t slot = 0;  // where the result is bound
};

SourcePtr make_group(SourcePtr input, std::vector<GroupKey> keys,
                     std::vector<AggregateSpec> aggregates, EvalContext& ctx, GraphSelector graph);

}  // namespace quarn::sparql
