/*
 * Runs whole SPARQL queries through the engine and compares complete answers. Most tests load a
 * small TriG store, pick a policy and principal, and let the fixture's answer() return sorted
 * strings; the base IRI test calls execute_query() directly because it needs the error kind and an
 * explicit base. The policy tests use the two modes as a pair: by default denied quads vanish from
 * the answer, while a fail-closed policy turns the same access into an error. The last test covers
 * the separate count of quads left in validation graphs.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "engine/query/execute_query.h"
#include "engine/query/leftover_graphs.h"
#include "engine_fixture.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace quarn::engine {
namespace {

using testing::answer;
using testing::ex;
using testing::make_policy;
using testing::FAIL_CLOSED;
using testing::DEFAULT_DENY;
using testing::graph_rule;
using testing::predicate_rule;
using Rows = std::vector<std::string>;

// Some queries parse but are still refused before evaluation, for nested aggregates or for a
// constant triple term with an impossible subject.
TEST(ExecuteQuery, RejectedBeforeEvaluation) {
  auto storage = testing::load_trig(":a :p 1 .");
  struct Case {
    const char* query;
    const char* error_start;  // empty: the query is accepted
  };
  const char* nested = "error: an aggregate cannot be the argument of another aggregate";
  const char* literal = "error: the subject of a triple term cannot be a literal: RDF 1.2";
  const char* triple = "error: the subject of a triple term cannot be another triple term";
  // The EXISTS and NOT EXISTS rows show that the check reaches into patterns nested in filters. A
  // literal is fine as the object of a triple term, and a variable subject is accepted because its
  // value isn't known until a row is evaluated.
  const Case cases[] = {
      {"SELECT (SUM(COUNT(?o)) AS ?n) WHERE { ?s ?p ?o }", nested},
      {"SELECT (COUNT(?o) AS ?n) (SUM(?o) AS ?m) WHERE { ?s ?p ?o }", ""},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER(?o = TRIPLE(\"x\", :p, :o)) }", literal},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER(?o = TRIPLE(TRIPLE(:a, :p, :o), :p, :o)) }", triple},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER NOT EXISTS { FILTER(?o = TRIPLE(\"x\", :p, :o)) } }",
       literal},
      {"ASK { ?s ?p ?o FILTER EXISTS { BIND(TRIPLE(\"x\", :p, :o) AS ?t) } }", literal},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER(?o = TRIPLE(:a, :p, \"x\")) }", ""},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER(?o = TRIPLE(?s, :p, :o)) }", ""},
      {"SELECT ?s WHERE { ?s ?p }", "error: SPARQL syntax error: "},
  };
  for (const Case& c : cases) {
    Rows rows = answer(*storage, c.query);
    if (*c.error_start) {
      ASSERT_EQ(rows.size(), 1u) << c.query;
      // rfind with position 0 is a prefix test, so the rest of the message may vary.
      EXPECT_EQ(rows[0].rfind(c.error_start, 0), 0u) << c.query << " gave " << rows[0];
    } else {
      // Accepted by the driver (the evaluator may still refuse what it does not support).
      for (const char* rejected : {nested, literal, triple}) {
        // An accepted query may also return no rows, so emptiness is tested before the first row
        // is read.
        EXPECT_TRUE(rows.empty() || rows[0].rfind(rejected, 0) != 0) << c.query;
      }
    }
  }
}

TEST(ExecuteQuery, BaseIriIsCheckedBeforeTheQueryIsParsed) {
  auto storage = store::MemoryStorage::create();
  CompiledPolicy policy = *CompiledPolicy::compile({}, *storage, {});
  QueryView view(*storage, policy);
  // Both the text and the base are invalid. An Io error rather than a syntax error therefore
  // proves that the base is examined first.
  auto bad = execute_query(view, "not even a query", "relative/base");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), RequestError::Kind::Io);
  EXPECT_EQ(bad.error().to_string(),
            "io error: `relative/base` is not a valid base IRI: missing scheme (a base IRI must be absolute)");
  auto good = execute_query(view, "SELECT ?x WHERE { BIND(<rel> AS ?x) }", "http://base.org/dir/");
  ASSERT_TRUE(good);
  auto& rows = *std::get<QueryOutcome::Solutions>(good->value).rows;
  EXPECT_EQ(*(**rows.next())[0], rdf::Term::iri("http://base.org/dir/rel"));
}

TEST(ExecuteQuery, DatasetClauses) {
  auto storage = testing::load_trig(":s :p :dflt . :a { :s :p :o . :s :p :x } :b { :s :p :o }");
  struct Case {
    const char* query;
    Rows rows;
  };
  // Without dataset clauses, a plain pattern reads the store's default graph and not the named
  // ones, hence only :dflt. With FROM NAMED alone the default graph of the query is empty, so the
  // plain pattern finds nothing although :a has matching quads. An empty GRAPH ?g pattern gives
  // one row per named graph.
  const Case cases[] = {
      {"SELECT ?o { ?s :p ?o }", {"?o=<http://ex.org/dflt>"}},
      // The default graph of several FROM graphs is their merge: :s :p :o once.
      {"SELECT ?o FROM :a FROM :b { ?s :p ?o }", {"?o=<http://ex.org/o>", "?o=<http://ex.org/x>"}},
      {"SELECT ?o FROM NAMED :a { ?s :p ?o }", {}},
      {"SELECT ?g ?o FROM NAMED :a { GRAPH ?g { ?s :p ?o } }",
       {"?g=<http://ex.org/a> ?o=<http://ex.org/o>", "?g=<http://ex.org/a> ?o=<http://ex.org/x>"}},
      {"SELECT ?g { GRAPH ?g { } }", {"?g=<http://ex.org/a>", "?g=<http://ex.org/b>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(*storage, c.query), c.rows) << c.query;
}

TEST(ExecuteQuery, PolicyAppliesToEveryQueryShape) {
  auto storage = testing::load_trig(
      ":alice :salary 10 ; :name \"Alice\" . :bob :salary 20 ; :name \"Bob\" . "
      ":hr { :alice :rating 5 } :pub { :bob :rating 3 }");
  // The denial applies to whoever lacks the "hr" role. The clerk below has no roles, so the salary
  // quads are hidden from that principal.
  Policy hide_salary = make_policy({predicate_rule("salary", Effect::Deny, Condition::negate(Condition::has_role("hr")))});
  Policy hide_hr_graph = make_policy({graph_rule("hr", Effect::Deny)});
  Principal clerk;
  Principal hr_member;
  hr_member.roles = {"hr"};
  struct Case {
    const char* name;
    const char* query;
    Policy policy;
    Principal who;
    Rows rows;
  };
  // The policy must act on quads before the query's operators do. With both salaries hidden, NOT
  // EXISTS holds for Alice and Bob alike, OPTIONAL keeps their rows without ?v, and ASK says
  // false. DESCRIBE must likewise omit the salary instead of listing it among Alice's properties.
  const Case cases[] = {
      {"negation sees only readable quads",
       "SELECT ?s { ?s :name ?n FILTER NOT EXISTS { ?s :salary ?v } }", hide_salary, clerk,
       {"?s=<http://ex.org/alice>", "?s=<http://ex.org/bob>"}},
      {"optional", "SELECT ?n ?v { ?s :name ?n OPTIONAL { ?s :salary ?v } }", hide_salary, clerk,
       {"?n=\"Alice\"", "?n=\"Bob\""}},
      {"ask", "ASK { ?s :salary ?v }", hide_salary, clerk, {"false"}},
      {"construct", "CONSTRUCT { ?s :paid ?v } WHERE { ?s :salary ?v }", hide_salary, clerk, {}},
      {"describe", "DESCRIBE :alice", hide_salary, clerk,
       {"<http://ex.org/alice> <http://ex.org/name> \"Alice\" ."}},
      {"graph variable skips a denied graph", "SELECT ?g ?r { GRAPH ?g { ?s :rating ?r } }",
       hide_hr_graph, clerk,
       {"?g=<http://ex.org/pub> ?r=\"3\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"graph constant on a denied graph", "SELECT ?r { GRAPH :hr { ?s :rating ?r } }",
       hide_hr_graph, clerk, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(*storage, c.query, c.policy, c.who), c.rows) << c.name;
}

// Fail-closed refusal depends on what a query touches: reading names under the salary rule still
// succeeds, while reading salaries or the denied graph is refused.
TEST(ExecuteQuery, FailClosedRaisesWhereFilteringWouldHide) {
  auto storage = testing::load_trig(":alice :salary 10 ; :name \"Alice\" . :hr { :alice :rating 5 }");
  Policy deny_salary = make_policy({predicate_rule("salary", Effect::Deny)}, {}, FAIL_CLOSED);
  Policy deny_graph = make_policy({graph_rule("hr", Effect::Deny)}, {}, FAIL_CLOSED);
  EXPECT_TRUE(testing::is_refusal(answer(*storage, "SELECT ?v { ?s :salary ?v }", deny_salary)));
  EXPECT_EQ(answer(*storage, "SELECT ?n { ?s :name ?n }", deny_salary), (Rows{"?n=\"Alice\""}));
  EXPECT_TRUE(testing::is_refusal(answer(*storage, "SELECT ?r { GRAPH :hr { ?s :rating ?r } }", deny_graph)));
  // Mere filtering would answer "false" here, which a caller couldn't tell from a graph that has
  // no quads.
  EXPECT_TRUE(testing::is_refusal(answer(*storage, "ASK { GRAPH :hr { ?s ?p ?o } }", deny_graph)));
}

// A triple quoted as an object can reveal a fact whose own quad is hidden. The data quotes
// salaries 1, 2 and 3 in three ways: through an annotation, nested inside another triple term, and
// inside the named graph :g. The quoted name is the control that must remain visible.
TEST(ExecuteQuery, TripleTermsDoNotLeakWhatAPredicateRuleHides) {
  auto storage = testing::load_trig(
      ":alice :salary 1 {| :source :payroll |} . "
      ":x :says <<( :y :claims <<( :alice :salary 2 )>> )>> . "
      ":x :says <<( :alice :name \"Alice\" )>> . "
      ":g { :r rdf:reifies <<( :alice :salary 3 )>> }");
  // The UNION covers the default graph and the named graphs, and isTRIPLE drops ordinary objects,
  // leaving just the quoted triples.
  const char* all = "SELECT ?o { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } FILTER(isTRIPLE(?o)) }";
  const std::string int_type = "^^<http://www.w3.org/2001/XMLSchema#integer>";
  auto salary = [&](int n) {
    return "?o=<<( <http://ex.org/alice> <http://ex.org/salary> \"" + std::to_string(n) + "\"" +
           int_type + " )>>";
  };
  const std::string name = "?o=<<( <http://ex.org/alice> <http://ex.org/name> \"Alice\" )>>";
  const std::string nested = "?o=<<( <http://ex.org/y> <http://ex.org/claims> <<( "
                             "<http://ex.org/alice> <http://ex.org/salary> \"2\"" + int_type + " )>> )>>";
  // This rule is tied to one graph. It hides salary 3, quoted in :g, while salaries 1 and 2,
  // quoted in the default graph, stay readable.
  PolicyRule deny_in_g{{RuleScope::GraphPredicate{ex("g"), ex("salary")}}, Condition::everyone(),
                       Effect::Deny, READ};
  struct Case {
    const char* name;
    Policy policy;
    Rows rows;
  };
  // Denying the salary predicate everywhere also removes the nested term: its outer predicate is
  // :claims, but the salary sits one level down.
  const Case cases[] = {
      {"no policy", {}, {salary(1), salary(3), name, nested}},
      {"salary denied", make_policy({predicate_rule("salary", Effect::Deny)}), {name}},
      {"salary denied only in :g", make_policy({deny_in_g}), {salary(1), name, nested}},
  };
  for (const Case& c : cases) {
    Rows expected = c.rows;
    // answer() returns sorted strings, so the expected rows need the same order before comparison.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(answer(*storage, all, c.policy), expected) << c.name;
  }
  EXPECT_TRUE(testing::is_refusal(
      answer(*storage, all, make_policy({predicate_rule("salary", Effect::Deny)}, {}, FAIL_CLOSED))));
  // The annotation's own quads stay readable: they quote nothing.
  EXPECT_EQ(answer(*storage, "SELECT ?src { ?r :source ?src }", cases[1].policy),
            (Rows{"?src=<http://ex.org/payroll>"}));
}

TEST(LeftoverValidationGraphs, CountsQuadsOfTheShapesGraphs) {
  auto storage = store::MemoryStorage::create();
  EXPECT_TRUE(leftover_validation_graphs(*storage)->empty());
  // The quads differ in their literal, since identical quads would collapse into one and the count
  // would not reach 3.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(store::insert_quad(*storage, {rdf::Term::iri("urn:s"), rdf::Term::iri("urn:p"),
                                              rdf::Term::literal(std::to_string(i)),
                                              rdf::Term::iri("urn:quarn:shapes")}));
  }
  // Interning puts this graph name in the dictionary without storing a quad under it. The result
  // must therefore depend on quads present, not on the name being known.
  ASSERT_TRUE(storage->intern(rdf::Term::iri("urn:quarn:python:shapes")));
  auto leftovers = leftover_validation_graphs(*storage);
  ASSERT_TRUE(leftovers);
  EXPECT_EQ(*leftovers, (std::vector<std::pair<std::string, std::uint64_t>>{{"urn:quarn:shapes", 3}}));
}

}  // namespace
}  // namespace quarn::engine
