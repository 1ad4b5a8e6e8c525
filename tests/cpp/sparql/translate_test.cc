// Golden tests of the translation to the algebra: each query's printed algebra, with the
// namespaces xsd:, rdf: and : (http://e/) shortened.
#include <gtest/gtest.h>

#include <cctype>

#include "sparql/algebra/printer.h"
#include "sparql/parser/parse.h"
#include "sse_helpers.h"

namespace quarn::sparql {
namespace {

// One query with the exact algebra text expected for it. It has internal linkage through the
// unnamed namespace, which keeps it apart from the differently shaped Golden of
// parser_update_test.cc.
struct Golden {
  // Says which rule the row pins down and also feeds the test's name, so two rows must not differ
  // in punctuation or spaces alone.
  const char* name;
  const char* query;  // PREFIX : <http://e/> is prepended
  // Compared character by character after shortening. Long texts are split into adjacent literals
  // that join without a separator, so the trailing space of a piece counts.
  const char* algebra;
};

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const Golden& c, std::ostream* out) { *out << c.name; }

// Operators print from the outside in, so the innermost one applies first. A slice prints its
// offset before its length: LIMIT 5 OFFSET 2 gives (slice 2 5 ...), and LIMIT 10 alone gives
// (slice 0 10 ...). Names with # are generated and counted from 0: ?#agg0 for aggregates, _:#0 for
// anonymous blank nodes and path intermediates. Each aggregate gets its own variable even when
// repeated, as with SUM(?v) in SELECT and again in HAVING, and a nested one is numbered before the
// aggregate around it.
const Golden GOLDENS[] = {
    {"filter applies to the whole group",
     "SELECT ?s WHERE { ?s :p ?o FILTER(?o > 5) ?s :q ?z }",
     "(select (project (?s) (filter (> ?o \"5\"^^xsd:integer) (bgp (triple ?s :p ?o) (triple ?s "
     ":q ?z)))))"},
    {"optional filter becomes the left join condition",
     "SELECT * WHERE { ?s :p ?o OPTIONAL { ?s :q ?x FILTER(?x != ?o) } }",
     "(select (project (?s ?o ?x) (leftjoin (bgp (triple ?s :p ?o)) (bgp (triple ?s :q ?x)) (!= "
     "?x ?o))))"},
    {"the filters of a group nested in an optional stay in that group",
     "SELECT * WHERE { ?s :p ?o OPTIONAL { { ?s :q ?x FILTER(?x != ?o) } } }",
     "(select (project (?s ?o ?x) (leftjoin (bgp (triple ?s :p ?o)) (filter (!= ?x ?o) (bgp "
     "(triple ?s :q ?x))))))"},
    {"an optional's own filters are the condition, a nested group's stay inside",
     "SELECT * WHERE { ?s :p ?o OPTIONAL { ?s :q ?x FILTER(?x > 1) { ?x :r ?y FILTER(?y = ?o) } } }",
     "(select (project (?s ?o ?x ?y) (leftjoin (bgp (triple ?s :p ?o)) (join (bgp (triple ?s :q "
     "?x)) (filter (= ?y ?o) (bgp (triple ?x :r ?y)))) (> ?x \"1\"^^xsd:integer))))"},
    {"keywords written against the next word end where the keyword ends",
     "SELECT * WHERE { ?s :p ?o FILTERisIRI(?s) FILTERsameTerm(?o, :x) FILTERNOT EXISTS { ?o "
     ":q ?s } } ORDER BYDESC(?o) LIMIT10",
     "(select (slice 0 10 (project (?s ?o) (order ((desc ?o)) (filter (&& (&& (isIRI ?s) "
     "(sameTerm ?o :x)) (! (exists (bgp (triple ?o :q ?s))))) (bgp (triple ?s :p ?o)))))))"},
    {"filter after an optional stays outside it",
     "SELECT * WHERE { ?s :p ?o OPTIONAL { ?s :q ?x } FILTER(bound(?x)) }",
     "(select (project (?s ?o ?x) (filter (bound ?x) (leftjoin (bgp (triple ?s :p ?o)) (bgp "
     "(triple ?s :q ?x))))))"},
    {"aggregates get generated variables, HAVING included",
     "SELECT (SUM(?v) AS ?total) (COUNT(DISTINCT ?s) AS ?n) WHERE { ?s :v ?v } GROUP BY ?g "
     "HAVING (SUM(?v) > 10)",
     "(select (project (?total ?n) (extend ((?n ?#agg1)) (extend ((?total ?#agg0)) (filter (> "
     "?#agg2 \"10\"^^xsd:integer) (group (?g) ((?#agg0 (sum ?v)) (?#agg1 (count distinct ?s)) "
     "(?#agg2 (sum ?v))) (bgp (triple ?s :v ?v))))))))"},
    {"a nested aggregate appears as the inner aggregate's variable",
     "SELECT (SUM(COUNT(?v)) AS ?x) WHERE { ?s :v ?v }",
     "(select (project (?x) (extend ((?x ?#agg1)) (group () ((?#agg0 (count ?v)) (?#agg1 (sum "
     "?#agg0))) (bgp (triple ?s :v ?v))))))"},
    {"count star and group_concat separator",
     "SELECT ?s (COUNT(*) AS ?c) (GROUP_CONCAT(?o; SEPARATOR=\", \") AS ?all) WHERE { ?s :p ?o "
     "} GROUP BY ?s",
     "(select (project (?s ?c ?all) (extend ((?all ?#agg1)) (extend ((?c ?#agg0)) (group (?s) "
     "((?#agg0 (count *)) (?#agg1 (group_concat ?o \", \"))) (bgp (triple ?s :p ?o)))))))"},
    {"a group key with AS is bound below the grouping",
     "SELECT ?k WHERE { ?s :p ?o } GROUP BY (STR(?o) AS ?k)",
     "(select (project (?k) (group (?k) () (extend ((?k (STR ?o))) (bgp (triple ?s :p ?o))))))"},
    {"trailing VALUES joins before the projection",
     "SELECT * WHERE { ?s :p ?o } VALUES (?s ?o) { (:a UNDEF) (:b 1) }",
     "(select (project (?s ?o) (join (bgp (triple ?s :p ?o)) (table (?s ?o) (row :a UNDEF) (row "
     ":b \"1\"^^xsd:integer)))))"},
    {"inline VALUES keeps its place in the group",
     "SELECT * WHERE { VALUES ?x { :a :b } ?x :p ?o }",
     "(select (project (?x ?o) (join (table (?x) (row :a) (row :b)) (bgp (triple ?x :p "
     "?o)))))"},
    {"sub-SELECT keeps its own projection and slice",
     "SELECT ?s WHERE { ?s :p ?o { SELECT ?o WHERE { ?o :q ?z } LIMIT 3 } }",
     "(select (project (?s) (join (bgp (triple ?s :p ?o)) (slice 0 3 (project (?o) (bgp (triple "
     "?o :q ?z)))))))"},
    {"BIND closes the pattern before it",
     "SELECT * WHERE { ?s :p ?o BIND(?o + 1 AS ?n) ?n :q ?m }",
     "(select (project (?s ?o ?n ?m) (join (extend ((?n (+ ?o \"1\"^^xsd:integer))) (bgp (triple "
     "?s :p ?o))) (bgp (triple ?n :q ?m)))))"},
    {"paths: sequence and inverse become triples, the rest path patterns",
     "SELECT * WHERE { ?s :p/:q ?o . ?s ^:r ?z . ?s :p|:q ?w . ?s :p* ?a . ?s !(:p|^:q) ?b }",
     "(select (project (?s ?o ?z ?w ?a ?b) (join (join (join (bgp (triple ?s :p _:#0) (triple "
     "_:#0 :q ?o) (triple ?z :r ?s)) (path ?s (alt :p :q) ?w)) (path ?s (path* :p) ?a)) (path ?s "
     "(alt (notoneof :p) (reverse (notoneof :q))) ?b))))"},
    {"one-or-more and zero-or-one over an inverse",
     "SELECT ?o WHERE { :a ^:p+ ?o . :a :q? ?o }",
     "(select (project (?o) (join (path :a (reverse (path+ :p)) ?o) (path :a (path? :q) ?o))))"},
    {"MINUS and GRAPH",
     "SELECT * WHERE { GRAPH ?g { ?s :p ?o } MINUS { ?s :q ?o } }",
     "(select (project (?g ?s ?o) (minus (graph ?g (bgp (triple ?s :p ?o))) (bgp (triple ?s :q "
     "?o)))))"},
    {"modifiers: order, projection, distinct, slice from the inside out",
     "SELECT DISTINCT ?s WHERE { ?s :p ?o } ORDER BY DESC(?o) ?s LIMIT 5 OFFSET 2",
     "(select (slice 2 5 (distinct (project (?s) (order ((desc ?o) ?s) (bgp (triple ?s :p "
     "?o)))))))"},
    {"the largest counts are the signed 64-bit maximum",
     "SELECT * WHERE { ?s :p ?o } LIMIT 9223372036854775807 OFFSET 9223372036854775807",
     "(select (slice 9223372036854775807 9223372036854775807 (project (?s ?o) (bgp (triple ?s :p "
     "?o)))))"},
    {"select expressions are bound before ORDER BY",
     "SELECT ?s (?o * 2 AS ?d) WHERE { ?s :p ?o } ORDER BY ?d",
     "(select (project (?s ?d) (order (?d) (extend ((?d (* ?o \"2\"^^xsd:integer))) (bgp (triple "
     "?s :p ?o))))))"},
    {"UNION chains to the left",
     "SELECT * WHERE { { ?s :p ?o } UNION { ?s :q ?o } UNION { ?s :r ?o } }",
     "(select (project (?s ?o) (union (union (bgp (triple ?s :p ?o)) (bgp (triple ?s :q ?o))) "
     "(bgp (triple ?s :r ?o)))))"},
    {"blank node property lists and collections",
     "SELECT * WHERE { ?s :p [ :q ?o ] . ?s :list (1 ?x) }",
     "(select (project (?s ?o ?x) (bgp (triple ?s :p _:#0) (triple _:#0 :q ?o) (triple ?s :list "
     "_:#1) (triple _:#1 rdf:first \"1\"^^xsd:integer) (triple _:#1 rdf:rest _:#2) (triple _:#2 "
     "rdf:first ?x) (triple _:#2 rdf:rest rdf:nil))))"},
    {"NOT EXISTS", "ASK { ?s :p ?o FILTER NOT EXISTS { ?s :q ?o } }",
     "(ask (filter (! (exists (bgp (triple ?s :q ?o)))) (bgp (triple ?s :p ?o))))"},
    {"CONSTRUCT WHERE uses its triples as template and pattern",
     "CONSTRUCT WHERE { ?s :p ?o }",
     "(construct (template (triple ?s :p ?o)) (bgp (triple ?s :p ?o)))"},
    {"DESCRIBE projects its variables", "DESCRIBE ?s :x WHERE { ?s :p ?o }",
     "(describe (?s :x) (project (?s) (bgp (triple ?s :p ?o))))"},
    {"DESCRIBE * describes the variables in scope, not blank nodes or path intermediates",
     "DESCRIBE * WHERE { [] :p ?x . ?x :p/:q ?y }",
     "(describe (?x ?y) (project (?x ?y) (bgp (triple _:#0 :p ?x) (triple ?x :p _:#1) (triple "
     "_:#1 :q ?y))))"},
    {"FROM alone means no named graphs", "SELECT * FROM :g1 WHERE { ?s ?p ?o }",
     "(select (dataset (:g1) ()) (project (?s ?p ?o) (bgp (triple ?s ?p ?o))))"},
    {"triple terms, reified triples and annotations",
     "SELECT * WHERE { ?s :p <<( ?s :q \"x\"@EN--rtl )>> . << ?a :b ?c ~ ?r >> :d ?e . ?x :y ?z "
     "{| :w 1 |} }",
     "(select (project (?s ?r ?a ?c ?e ?x ?z) (bgp (triple ?s :p <<( ?s :q \"x\"@en--rtl )>>) "
     "(triple ?r rdf:reifies <<( ?a :b ?c )>>) (triple ?r :d ?e) (triple ?x :y ?z) (triple _:#0 "
     "rdf:reifies <<( ?x :y ?z )>>) (triple _:#0 :w \"1\"^^xsd:integer))))"},
    {"operator precedence, IN, NOT IN and a signed number after an operand",
     "SELECT * WHERE { ?s :p ?o FILTER(?o IN (1, 2) && ?o NOT IN (3) || !(?o = -4) && ?o -1 > "
     "0) }",
     "(select (project (?s ?o) (filter (|| (&& (in ?o \"1\"^^xsd:integer \"2\"^^xsd:integer) (! "
     "(in ?o \"3\"^^xsd:integer))) (&& (! (= ?o \"-4\"^^xsd:integer)) (> (- ?o "
     "\"1\"^^xsd:integer) \"0\"^^xsd:integer))) (bgp (triple ?s :p ?o)))))"},
    {"a triple term in an expression is a TRIPLE call",
     "SELECT * WHERE { ?s :p ?o FILTER(?o = <<( :a :b ?s )>>) }",
     "(select (project (?s ?o) (filter (= ?o (TRIPLE :a :b ?s)) (bgp (triple ?s :p ?o)))))"},
    {"SERVICE is kept", "SELECT * WHERE { SERVICE SILENT :svc { ?s :p ?o } }",
     "(select (project (?s ?o) (service silent :svc (bgp (triple ?s :p ?o)))))"},
};

// The plain TEST cases below use the same suite name without this fixture. That works because the
// golden cases are registered under Goldens/Translation, so parameterized and plain tests never
// share a suite.
class Translation : public ::testing::TestWithParam<Golden> {};

TEST_P(Translation, MatchesGolden) {
  const Golden& g = GetParam();
  // The prologue is put in front of the row's text, so a row can use : without declaring it, and
  // the same namespace is what shorten turns back into : in the output.
  auto query = parse_query(std::string("PREFIX : <http://e/> ") + g.query);
  // A refused query ends the test here with the parser's message; going on would dereference a
  // result that holds no value.
  ASSERT_TRUE(query) << query.error().to_string();
  // Parser, translation and printer are checked together, so a change to the printed form alone
  // also fails the rows that show it.
  EXPECT_EQ(testing::shorten(to_sse(*query)), g.algebra);
}

// Each row is registered as a separate test and can be run by its own name; the lambda derives
// that name from the row.
INSTANTIATE_TEST_SUITE_P(Goldens, Translation, ::testing::ValuesIn(GOLDENS),
                         [](const auto& info) {
                           // Every character other than a letter or digit becomes an underscore,
                           // as GoogleTest requires: "MINUS and GRAPH" turns into MINUS_and_GRAPH.
                           // The cast to unsigned char keeps isalnum defined for characters with a
                           // negative value.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// SELECT * lists the variables in scope, never pattern blank nodes, path intermediates or
// aggregate variables; a sub-SELECT hides what it does not project.
TEST(Translation, SelectStarListsOnlyVisibleVariables) {
  // Puts one of each hidden kind in a single query: the blank node _:b, the node between :p and
  // :q, the aggregate's generated variable, and ?z, which the sub-SELECT uses but does not
  // project.
  auto query = parse_query(
      "PREFIX : <http://e/> SELECT * WHERE { _:b :p ?x . ?x :p/:q ?y { SELECT ?y (COUNT(?z) AS "
      "?n) WHERE { ?y :r ?z } GROUP BY ?y } }");
  ASSERT_TRUE(query) << query.error().to_string();
  // Works only while the projection is the outermost operator. DISTINCT, LIMIT or OFFSET in the
  // query would wrap it in another node, and std::get would throw std::bad_variant_access.
  const auto& project = std::get<ProjectPattern>(query->pattern.node);
  std::vector<std::string> names;
  for (const auto& v : project.variables) names.push_back(v.name);
  // Order is part of the check: variables come in order of first appearance, and ?y, which occurs
  // both outside and inside the sub-SELECT, is listed once.
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "n"}));
}

// The variable table gives every variable and pattern blank node a slot: generated aggregate
// variables and blank nodes (under their key) included.
TEST(Translation, VariableTableCoversEverySlot) {
  // Needs a slot from each source: ?s and ?o from the pattern, ?c from the projection, #agg0
  // behind the COUNT, ?e found only inside EXISTS, the labelled _:b, and [] as _:#0.
  auto query = parse_query(
      "PREFIX : <http://e/> SELECT (COUNT(?o) AS ?c) WHERE { ?s :p ?o . _:b :q [] FILTER "
      "EXISTS { ?s :r ?e } }");
  ASSERT_TRUE(query) << query.error().to_string();
  const VariableTable& table = query->variables;
  // Variables are looked up without their question mark, while blank nodes keep the _: in front of
  // their label.
  for (const char* name : {"s", "o", "c", "#agg0", "e", "_:b", "_:#0"})
    EXPECT_TRUE(table.find(name)) << name;
  // Equals the number of names looked up above, so an additional slot, or a second one for ?s,
  // which occurs both outside and inside EXISTS, would fail here.
  EXPECT_EQ(table.size(), 7u);
  // The bare label finds nothing, which is what lets a variable ?b and a blank node _:b coexist in
  // one query without sharing a slot.
  EXPECT_FALSE(table.find("b"));
}

// A CONSTRUCT template's blank node is a fresh node per solution, not the pattern blank node
// of the same label: it gets no slot of its own.
TEST(Translation, TemplateBlankNodesHaveNoSlot) {
  // The label _:t occurs in the template alone, so a slot for it could only come from the
  // template.
  auto query = parse_query("CONSTRUCT { _:t <http://e/p> ?o } WHERE { ?s <http://e/p> ?o }");
  ASSERT_TRUE(query) << query.error().to_string();
  // Looks under the key a pattern blank node would have, with its _: prefix; searching for the
  // bare t would find nothing in either case.
  EXPECT_FALSE(query->variables.find("_:t"));
  // Shows that the table was filled at all, so the missing _:t is not just the result of an empty
  // table.
  EXPECT_TRUE(query->variables.find("o"));
}

}  // namespace
}  // namespace quarn::sparql
