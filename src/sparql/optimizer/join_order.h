#pragma once
// Join order of a basic graph pattern: a greedy choice, each step taking the triple with the
// smallest estimated number of matches given the variables bound by the triples before it.
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "sparql/algebra/graph_pattern.h"

namespace quarn::sparql {

// The variables (and pattern blank nodes, under their table keys) a triple binds.
std::vector<std::string> triple_variables(const TriplePattern& triple);

// Estimated matches of a triple when the listed variables are bound (smaller is better).
double estimate_matches(const TriplePattern& triple, const absl::flat_hash_set<std::string>& bound);

std::vector<TriplePattern> order_triples(std::vector<TriplePattern> triples);

}  // namespace quarn::sparql
