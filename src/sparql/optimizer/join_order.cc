/*
 * Ranks triple patterns by estimated matches and repeatedly takes the cheapest. order_triples
 * keeps the set of bound names, empty at first and extended by each pick; estimate_matches reads
 * that set to weigh positions and asks a CountEstimate, such as the one dataset_counts builds, for
 * its starting figure. Pattern blank nodes join that set under their keys, so they rank as
 * variables do.
 */
#include "sparql/optimizer/join_order.h"

#include <algorithm>

#include "sparql/algebra/variable_table.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

namespace {

// Appends to `out` and keeps duplicates. A nested triple pattern recurses through
// triple_variables, so names at any depth are included.
void position_variables(const TermPattern& p, std::vector<std::string>& out) {
  if (p.is_variable()) {
    out.push_back(p.variable().name);
  } else if (p.is_term()) {
    if (p.term().is_blank_node()) out.push_back(blank_node_key(p.term().value()));
  } else {
    for (const std::string& v : triple_variables(p.triple_pattern())) out.push_back(v);
  }
}

bool is_constant(const TermPattern& p) { return p.is_term() && !p.term().is_blank_node(); }

// A constant yields no names and so counts as bound; a nested triple is bound only when all its
// names are.
bool is_bound(const TermPattern& p, const util::HashSet<std::string>& bound) {
  std::vector<std::string> vars;
  position_variables(p, vars);
  for (const std::string& v : vars)
    if (!bound.contains(v)) return false;
  return true;
}

}  // namespace

std::vector<std::string> triple_variables(const TriplePattern& triple) {
  std::vector<std::string> out;
  position_variables(triple.subject, out);
  position_variables(triple.predicate, out);
  position_variables(triple.object, out);
  return out;
}

CountEstimate dataset_counts(Dataset& data, util::HashMap<std::string, Id> fixed) {
  // `data` is captured by reference, so the dataset must outlive the returned function.
  return [&data, fixed = std::move(fixed)](const TriplePattern& t) -> std::optional<double> {
    std::optional<Id> ids[3];
    const TermPattern* positions[3] = {&t.subject, &t.predicate, &t.object};
    for (int i = 0; i < 3; ++i) {
      const TermPattern& p = *positions[i];
      if (p.is_variable()) {
        if (auto it = fixed.find(p.variable().name); it != fixed.end()) ids[i] = it->second;
        continue;
      }
      // Blank nodes and nested triples leave their id empty, like a variable not in `fixed`.
      if (!is_constant(p)) continue;
      auto id = data.internalize(p.term());
      if (!id) return std::nullopt;
      ids[i] = *id;
    }
    auto count = data.estimate_count(ids[0], ids[1], ids[2]);
    if (!count) return std::nullopt;
    return static_cast<double>(*count);
  };
}

// With counts: a subject bound by an earlier triple leaves few matches, an object fewer,
// a predicate somewhat fewer. Without: a free subject multiplies the matches most, then a
// free object, then a free predicate (few predicates, each with many triples). The factors
// only rank patterns.
double estimate_matches(const TriplePattern& triple, const util::HashSet<std::string>& bound,
                        const CountEstimate& counts) {
  if (std::optional<double> count = counts ? counts(triple) : std::nullopt) {
    double estimate = *count;
    // Constants are skipped because the count already reflects them. A count of 5,000,000 with a
    // bound subject variable becomes 500.
    if (!is_constant(triple.subject) && is_bound(triple.subject, bound)) estimate /= 10000;
    if (!is_constant(triple.object) && is_bound(triple.object, bound)) estimate /= 1000;
    if (!is_constant(triple.predicate) && is_bound(triple.predicate, bound)) estimate /= 100;
    // The floor makes very small estimates tie, a count of 0 included.
    return std::max(estimate, 1e-3);
  }
  double estimate = 1;
  // Only the subject free gives 10,000, only the object free 1,000, all three free 1,000,000,000.
  if (!is_bound(triple.subject, bound)) estimate *= 10000;
  if (!is_bound(triple.object, bound)) estimate *= 1000;
  if (!is_bound(triple.predicate, bound)) estimate *= 100;
  return estimate;
}

std::vector<TriplePattern> order_triples(std::vector<TriplePattern> triples, const CountEstimate& counts) {
  std::vector<TriplePattern> ordered;
  util::HashSet<std::string> bound;
  while (!triples.empty()) {
    std::size_t best = 0;
    double best_estimate = estimate_matches(triples[0], bound, counts);
    for (std::size_t i = 1; i < triples.size(); ++i) {
      double e = estimate_matches(triples[i], bound, counts);
      // The strict comparison lets the earlier triple win a tie.
      if (e < best_estimate) {
        best = i;
        best_estimate = e;
      }
    }
    // The names must be read before the next statement moves the triple away.
    for (std::string& v : triple_variables(triples[best])) bound.insert(std::move(v));
    ordered.push_back(std::move(triples[best]));
    triples.erase(triples.begin() + static_cast<std::ptrdiff_t>(best));
  }
  return ordered;
}

}  // namespace quarn::sparql
