/*
 * Fills quad templates with the terms of one solution. instantiate resolves each position through
 * term_of, which copies a constant, swaps a blank node for a fresh one, looks a variable up in the
 * solution or, for a triple term, goes through triple_term_of and back to itself for the parts. A
 * missing or misplaced part at any depth discards the whole quad. The fresh_ map ties labels to
 * nodes across these calls, so begin_solution must run before each new solution, or the last one's
 * nodes are used again.
 */
#include "sparql/eval/template_instantiation.h"

#include <cstdio>

namespace quarn::sparql {
namespace {

// Literals and triple terms fail here, both for a quad's subject and for the subject inside a
// triple term.
bool is_subject(const rdf::Term& t) { return t.is_iri() || t.is_blank_node(); }

}  // namespace

std::optional<rdf::Quad> TemplateInstantiator::instantiate(const QuadPattern& pattern,
                                                           const Solution& solution,
                                                           bool blank_graphs) {
  std::optional<rdf::Term> s = term_of(pattern.subject, solution);
  std::optional<rdf::Term> p = term_of(pattern.predicate, solution);
  std::optional<rdf::Term> o = term_of(pattern.object, solution);
  if (!s || !p || !o || !is_subject(*s) || !p->is_iri()) return std::nullopt;
  std::optional<rdf::Term> g;
  if (pattern.graph) {
    g = term_of(*pattern.graph, solution);
    if (!g || !(g->is_iri() || (blank_graphs && g->is_blank_node()))) return std::nullopt;
  }
  return rdf::Quad{std::move(*s), std::move(*p), std::move(*o), std::move(g)};
}

std::optional<rdf::Term> TemplateInstantiator::term_of(const TermPattern& pattern,
                                                       const Solution& solution) {
  if (pattern.is_term()) {
    const rdf::Term& term = pattern.term();
    if (term.is_blank_node()) return fresh_blank_node(term.value());
    return term;
  }
  if (pattern.is_variable()) {
    std::optional<std::size_t> slot = variables_.find(pattern.variable().name);
    // A variable missing from the table, or a slot past the end of a short solution, counts as
    // unbound.
    if (!slot || *slot >= solution.size()) return std::nullopt;
    return solution[*slot];
  }
  return triple_term_of(pattern.triple_pattern(), solution);
}

std::optional<rdf::Term> TemplateInstantiator::triple_term_of(const TriplePattern& pattern,
                                                              const Solution& solution) {
  std::optional<rdf::Term> s = term_of(pattern.subject, solution);
  std::optional<rdf::Term> p = term_of(pattern.predicate, solution);
  std::optional<rdf::Term> o = term_of(pattern.object, solution);
  if (!s || !p || !o || !is_subject(*s) || !p->is_iri()) return std::nullopt;
  return rdf::Term::triple(std::move(*s), std::move(*p), std::move(*o));
}

// "b" and 128 random bits in hex: unique across solutions, requests and processes.
rdf::Term TemplateInstantiator::fresh_blank_node(const std::string& label) {
  auto it = fresh_.find(label);
  if (it != fresh_.end()) return it->second;
  // One letter, two runs of 16 hex digits and the closing null: 1 + 32 + 1 = 34.
  char text[34];
  std::snprintf(text, sizeof text, "b%016llx%016llx",
                static_cast<unsigned long long>(random_.next_u64()),
                static_cast<unsigned long long>(random_.next_u64()));
  rdf::Term node = rdf::Term::blank_node(text);
  fresh_.emplace(label, node);
  return node;
}

}  // namespace quarn::sparql
