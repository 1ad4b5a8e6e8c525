#pragma once
// A small engine model built from RDF terms: a term table and the triples of two graphs.
#include <string>
#include <vector>

#include "rdf/term.h"
#include "shacl/adapted/model.h"

namespace quarn::shacl::adapted::testing {

inline rdf::Term ex(const std::string& local) { return rdf::Term::iri("http://e/" + local); }
inline rdf::Term lit(const std::string& text) { return rdf::Term::literal(text); }

struct ModelBuilder {
  TermTable terms;
  std::vector<TripleIds> data, shapes;

  LocalTermId id(const rdf::Term& term) { return *terms.intern_term(term, 0); }
  void add(std::vector<TripleIds>& graph, const rdf::Term& s, const rdf::Term& p, const rdf::Term& o) {
    LocalTermId si = id(s), pi = id(p), oi = id(o);
    graph.push_back(TripleIds{si, pi, oi});
  }
  void add_data(const rdf::Term& s, const rdf::Term& p, const rdf::Term& o) { add(data, s, p, o); }
  void add_shapes(const rdf::Term& s, const rdf::Term& p, const rdf::Term& o) { add(shapes, s, p, o); }
};

}  // namespace quarn::shacl::adapted::testing
