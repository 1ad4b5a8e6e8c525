#pragma once
// Join order of a basic graph pattern: a greedy choice, each step taking the triple with the
// smallest estimated number of matches given the variables bound by the triples before it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sparql/algebra/graph_pattern.h"
#include "sparql/dataset.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

// The variables (and pattern blank nodes, under their table keys) a triple binds.
std::vector<std::string> triple_variables(const TriplePattern& triple);

// How many triples a pattern matches on its constant positions alone, when known.
using CountEstimate = std::function<std::optional<double>(const TriplePattern&)>;

// The dataset's own counts (nothing for datasets that keep none). A variable listed in
// `fixed` (bound to one term from the start of the query) counts as that term.
CountEstimate dataset_counts(Dataset& data, util::HashMap<std::string, Id> fixed = {});

// Estimated matches of a triple when the listed variables are bound (smaller is better): the
// dataset's count for its constants, cut down for each position a variable binds, or without
// counts a ranking by which positions are bound.
double estimate_matches(const TriplePattern& triple, const util::HashSet<std::string>& bound,
                        const CountEstimate& counts);

std::vector<TriplePattern> order_triples(std::vector<TriplePattern> triples,
                                         const CountEstimate& counts = {});

}  // namespace quarn::sparql
