#pragma once
// Rewrites a pattern into one with the same solutions that evaluates faster: constants
// folded in expressions, the triples of each basic graph pattern ordered by estimated
// cardinality, each filter over a basic graph pattern moved down to the first point where
// its variables are bound, and a property path with a constant end evaluated before the
// triples joined to it.
#include "sparql/algebra/graph_pattern.h"
#include "sparql/optimizer/constant_folding.h"
#include "sparql/optimizer/join_order.h"

namespace quarn::sparql {

// `evaluate` folds constant expressions; `counts` gives the dataset's triple counts to the
// join order, where it has them.
GraphPattern optimize(const GraphPattern& pattern, const ConstantEvaluator& evaluate,
                      const CountEstimate& counts = {});

}  // namespace quarn::sparql
