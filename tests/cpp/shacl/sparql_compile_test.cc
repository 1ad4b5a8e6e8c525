// The prefix declarations a SHACL-SPARQL node reaches, as the exact text put before its query:
// the walk over sh:prefixes and owl:imports (cycles once, its order), the whole graph's
// declarations for a node without sh:prefixes, incomplete declarations, and labels or
// namespaces that would change the query being refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shacl/adapted/sparql_compile.h"

namespace quarn::shacl::adapted {
namespace {

rdf::Term ex(const std::string& local) { return rdf::Term::iri("http://e/" + local); }
rdf::Term sh(const std::string& local) { return rdf::Term::iri("http://www.w3.org/ns/shacl#" + local); }
const rdf::Term IMPORTS = rdf::Term::iri("http://www.w3.org/2002/07/owl#imports");

struct Triple {
  rdf::Term s, p, o;
};

struct Case {
  const char* name;
  std::vector<Triple> triples;  // terms get ids in the order they first occur here
  std::string expected;         // the text, or "error: " and the error's display
};

// Each call starts from a new term table, so the ids, and with them the order of the text, don't
// depend on the cases run before. The vocabulary must share that table for its ids to match those
// in the triples.
std::string declarations(const std::vector<Triple>& triples) {
  TermTable terms;
  EngineVocab vocab = EngineVocab::create(terms);
  std::vector<TripleIds> ids;
  for (const Triple& t : triples) {
    // A braced list is evaluated left to right, so subject, predicate and object get their ids in
    // that order; the arguments of a plain function call would have no such guarantee.
    ids.push_back({*terms.intern_term(t.s, 0), *terms.intern_term(t.p, 0), *terms.intern_term(t.o, 0)});
  }
  // Interned last: where the triples mention N this finds the id it already has, and where they
  // don't, N gets an id that no triple uses and so has no sh:prefixes.
  LocalTermId node = *terms.intern_term(ex("N"), 0);
  auto text = prefix_declarations(node, ModelGraph::from_triples(ids), terms, vocab);
  return text ? *text : "error: " + text.error().display();
}

Triple declare(const char* holder, const char* declaration) {
  return {ex(holder), sh("declare"), ex(declaration)};
}
Triple prefix(const char* declaration, const char* label) {
  return {ex(declaration), sh("prefix"), rdf::Term::literal(label)};
}
// The namespace is a literal, not an IRI term, so its text has to be checked before it goes
// between < and >.
Triple ns(const char* declaration, const char* iri) {
  return {ex(declaration), sh("namespace"), rdf::Term::literal(iri)};
}

TEST(PrefixDeclarations, TextFollowsTheWalk) {
  // In the first case P1 is read first and gives a; its imports P2 and P3 are pushed in id order,
  // so P3 comes off first and gives c, then P2 gives b, and P2's import of P1 is skipped. In the
  // second only D3 has both parts, and its empty label still counts as a prefix. In the third D2
  // occurs before D1 and so has the lower id, which puts b before a.
  const std::vector<Case> cases = {
      {"imports pushed ascending, so the highest is read first; a cycle is read once",
       {{ex("N"), sh("prefixes"), ex("P1")}, {ex("P1"), IMPORTS, ex("P2")}, {ex("P1"), IMPORTS, ex("P3")},
        {ex("P2"), IMPORTS, ex("P1")}, declare("P1", "D1"), prefix("D1", "a"), ns("D1", "http://a/"),
        declare("P2", "D2"), prefix("D2", "b"), ns("D2", "http://b/"), declare("P3", "D3"),
        prefix("D3", "c"), ns("D3", "http://c/")},
       "PREFIX a: <http://a/>\nPREFIX c: <http://c/>\nPREFIX b: <http://b/>\n"},
      {"a declaration without a prefix or without a namespace gives nothing",
       {{ex("N"), sh("prefixes"), ex("P")}, declare("P", "D1"), prefix("D1", "a"), declare("P", "D2"),
        ns("D2", "http://b/"), declare("P", "D3"), prefix("D3", ""), ns("D3", "http://c/")},
       "PREFIX : <http://c/>\n"},
      {"without sh:prefixes, every declaration of the graph by declaration, then holder",
       {declare("H1", "D2"), declare("H2", "D1"), prefix("D2", "b"), ns("D2", "http://b/"),
        prefix("D1", "a"), ns("D1", "http://a/")},
       "PREFIX b: <http://b/>\nPREFIX a: <http://a/>\n"},
      {"a prefix declared twice is written twice, the later one winning in the query",
       {{ex("N"), sh("prefixes"), ex("P")}, declare("P", "D1"), prefix("D1", "a"), ns("D1", "http://a/"),
        declare("P", "D2"), prefix("D2", "a"), ns("D2", "http://b/")},
       "PREFIX a: <http://a/>\nPREFIX a: <http://b/>\n"},
      {"no declaration at all", {{ex("N"), sh("prefixes"), ex("P")}}, ""},
      {"a label that is no prefix name",
       {{ex("N"), sh("prefixes"), ex("P")}, declare("P", "D"), prefix("D", "a: <http://x/> SELECT"),
        ns("D", "http://a/")},
       "error: invalid shapes graph: sh:prefix \"a: <http://x/> SELECT\" is not a SPARQL prefix name"},
      {"a label ending in a dot",
       {{ex("N"), sh("prefixes"), ex("P")}, declare("P", "D"), prefix("D", "a."), ns("D", "http://a/")},
       "error: invalid shapes graph: sh:prefix \"a.\" is not a SPARQL prefix name"},
      {"a namespace that would close the IRI",
       {{ex("N"), sh("prefixes"), ex("P")}, declare("P", "D"), prefix("D", "a"), ns("D", "http://a/> x <")},
       "error: invalid shapes graph: sh:namespace \"http://a/> x <\" is not an IRI"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message; EXPECT_EQ then lets the remaining cases run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(declarations(c.triples), c.expected);
  }
}

}  // namespace
}  // namespace quarn::shacl::adapted
