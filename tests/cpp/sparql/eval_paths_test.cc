// Property paths over a cycle a -> b -> c -> a with a side branch, in the default graph and
// in a named graph.
#include <algorithm>

#include "eval_fixture.h"

namespace quarn::sparql {
namespace {

using testing::iri;
using testing::select;

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.add(rdf::Triple{iri("a"), iri("p"), iri("b")});
    data.add(rdf::Triple{iri("b"), iri("p"), iri("c")});
    data.add(rdf::Triple{iri("c"), iri("p"), iri("a")});
    data.add(rdf::Triple{iri("b"), iri("q"), iri("d")});
    data.add(rdf::Quad{iri("x"), iri("p"), iri("y"), iri("g")});
  }
  MemoryDataset data;
};

struct Case {
  const char* query;
  std::vector<std::string> rows;  // sorted
};

TEST_F(PathTest, PathForms) {
  const Case cases[] = {
      // The cycle leads back to the start, which + then gives once.
      {"SELECT ?x { :a :p+ ?x }", {"x=<http://e/a>", "x=<http://e/b>", "x=<http://e/c>"}},
      {"SELECT ?x { :a :p* ?x }", {"x=<http://e/a>", "x=<http://e/b>", "x=<http://e/c>"}},
      {"SELECT ?x { :a :p? ?x }", {"x=<http://e/a>", "x=<http://e/b>"}},
      {"SELECT ?x { ?x :p+ :a }", {"x=<http://e/a>", "x=<http://e/b>", "x=<http://e/c>"}},
      // A constant end not in the graph still reaches itself in zero steps.
      {"SELECT ?x { :nowhere :p* ?x }", {"x=<http://e/nowhere>"}},
      // A value bound only by the row is not a node of the graph.
      {"SELECT ?v { VALUES ?v { :nowhere } ?v :p? ?v }", {}},
      {"SELECT ?v { VALUES ?v { :a } ?v :p* ?v }", {"v=<http://e/a>"}},
      // Alternatives and sequences keep duplicates.
      {"SELECT ?x { :a (:p|:p) ?x }", {"x=<http://e/b>", "x=<http://e/b>"}},
      {"SELECT ?x { :a :p/(:p|:q) ?x }", {"x=<http://e/c>", "x=<http://e/d>"}},
      {"SELECT ?x { ?x :p/:q :d }", {"x=<http://e/a>"}},
      {"SELECT ?x { :b ^:p ?x }", {"x=<http://e/a>"}},
      {"SELECT ?x { :b !:p ?x }", {"x=<http://e/d>"}},
      {"SELECT ?x { :c !^:q ?x }", {"x=<http://e/b>"}},
      {"SELECT ?x { :d !^:p ?x }", {"x=<http://e/b>"}},
      // Zero steps with both ends free: every node of the graph.
      {"SELECT ?s { ?s :q? ?s }",
       {"s=<http://e/a>", "s=<http://e/b>", "s=<http://e/c>", "s=<http://e/d>"}},
      // Each graph is walked on its own.
      {"SELECT ?g ?o { GRAPH ?g { :x :p* ?o } }",
       {"g=<http://e/g> o=<http://e/x>", "g=<http://e/g> o=<http://e/y>"}},
      {"SELECT ?o { :x :p+ ?o }", {}},
  };
  for (const Case& c : cases) {
    auto rows = select(data, c.query);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows) << c.query;
  }
}

}  // namespace
}  // namespace quarn::sparql
