#pragma once
// Filter placement. Over a basic graph pattern, FILTER(a && b) over triples t1 … tn tests
// each conjunct as soon as the triples before it bind all of its variables, so rows that
// fail it are dropped before the later triples are matched. Over a join or OPTIONAL, a
// conjunct whose variables the left side always binds is moved into the left side (the
// rows built on a left row keep its bindings, so the test gives the same answer there).
// Conjuncts with EXISTS, with a non-deterministic or registered function, or with a variable
// that is not certainly bound stay where they were.
#include "sparql/algebra/graph_pattern.h"

namespace quarn::sparql {

// The filter over `inner`, placed; basic graph patterns in it are already in their
// evaluation order.
GraphPattern place_filter(const Expression& condition, const GraphPattern& inner);

}  // namespace quarn::sparql
