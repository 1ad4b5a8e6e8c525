#include "sparql/optimizer/join_order.h"

#include "sparql/algebra/variable_table.h"

namespace quarn::sparql {

namespace {

void position_variables(const TermPattern& p, std::vector<std::string>& out) {
  if (p.is_variable()) {
    out.push_back(p.variable().name);
  } else if (p.is_term()) {
    if (p.term().is_blank_node()) out.push_back(blank_node_key(p.term().value()));
  } else {
    for (const std::string& v : triple_variables(p.triple_pattern())) out.push_back(v);
  }
}

bool is_bound(const TermPattern& p, const absl::flat_hash_set<std::string>& bound) {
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

// A free subject multiplies the matches most, then a free object, then a free predicate
// (few predicates, each with many triples). The factors only rank patterns.
double estimate_matches(const TriplePattern& triple, const absl::flat_hash_set<std::string>& bound) {
  double estimate = 1;
  if (!is_bound(triple.subject, bound)) estimate *= 10000;
  if (!is_bound(triple.object, bound)) estimate *= 1000;
  if (!is_bound(triple.predicate, bound)) estimate *= 100;
  return estimate;
}

std::vector<TriplePattern> order_triples(std::vector<TriplePattern> triples) {
  std::vector<TriplePattern> ordered;
  absl::flat_hash_set<std::string> bound;
  while (!triples.empty()) {
    std::size_t best = 0;
    double best_estimate = estimate_matches(triples[0], bound);
    for (std::size_t i = 1; i < triples.size(); ++i) {
      double e = estimate_matches(triples[i], bound);
      if (e < best_estimate) {
        best = i;
        best_estimate = e;
      }
    }
    for (std::string& v : triple_variables(triples[best])) bound.insert(std::move(v));
    ordered.push_back(std::move(triples[best]));
    triples.erase(triples.begin() + static_cast<std::ptrdiff_t>(best));
  }
  return ordered;
}

}  // namespace quarn::sparql
