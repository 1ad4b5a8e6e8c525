#pragma once
// Filter placement over a basic graph pattern: FILTER(a && b) over triples t1 … tn tests each
// conjunct as soon as the triples before it bind all of its variables, so rows that fail
// it are dropped before the later triples are matched. Conjuncts with EXISTS, with a
// non-deterministic or registered function, or with a variable the triples never bind stay
// above the whole pattern.
#include "sparql/algebra/graph_pattern.h"

namespace quarn::sparql {

// `triples` are already in their evaluation order.
GraphPattern place_filter(const Expression& condition, const BgpPattern& triples);

}  // namespace quarn::sparql
