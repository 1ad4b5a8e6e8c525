// Walking, rebuilding and substituting the algebra.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rdf/vocab.h"
#include "sparql/algebra/printer.h"
#include "sparql/algebra/substitute.h"
#include "sparql/algebra/walk.h"
#include "sparql/parser/parse.h"
#include "sse_helpers.h"

namespace quarn::sparql {
namespace {

Query parse(std::string_view text) {
  auto query = parse_query(std::string("PREFIX : <http://e/> ") + std::string(text));
  if (!query) ADD_FAILURE() << query.error().to_string();
  return query ? std::move(*query) : Query{};
}

// Each position takes what the rules allow: IRIs everywhere a term may stand, literals in
// subject/object and expression positions only; blank nodes and triple terms never; BOUND of
// a variable the callback answers for (a blank node too) is true. GRAPH names, BIND targets, ORDER BY keys and VALUES are
// left alone and never asked about.
TEST(Substitute, ReplacesVariablesByPosition) {
  Query query = parse(
      "SELECT * { ?s ?p ?o . ?s :r* ?o . GRAPH ?g { ?s ?o ?x } "
      "OPTIONAL { ?s :q ?y FILTER(?y = ?o) } BIND(?s AS ?b) VALUES ?s { :v } "
      "FILTER(?o > 1 && BOUND(?x) && BOUND(?y) && EXISTS { ?x :t ?o }) } ORDER BY ?o");
  const std::map<std::string, rdf::Term> bindings = {
      {"s", rdf::Term::iri("http://e/S")},
      {"p", rdf::Term::literal("lit")},
      {"o", rdf::Term::literal("1")},
      {"x", rdf::Term::blank_node("bn")},
      {"g", rdf::Term::iri("http://e/G")},
      {"b", rdf::Term::iri("http://e/B")},
  };
  std::map<std::string, int> asked;
  auto lookup = [&](const Variable& v) -> std::optional<rdf::Term> {
    ++asked[v.name];
    auto it = bindings.find(v.name);
    if (it == bindings.end()) return std::nullopt;
    return it->second;
  };
  GraphPattern rebuilt = substitute_pattern(query.pattern, lookup);
  EXPECT_EQ(
      testing::shorten(to_sse(rebuilt)),
      "(project (?s ?p ?o ?g ?x ?y ?b) (order (?o) (filter (&& (&& (&& (> \"1\" "
      "\"1\"^^xsd:integer) \"true\"^^xsd:boolean) (bound ?y)) (exists (bgp (triple ?x :t \"1\")))) (join "
      "(extend ((?b :S)) (leftjoin (join (join (bgp (triple :S ?p \"1\")) (path :S (path* :r) "
      "\"1\")) (graph ?g (bgp (triple :S ?o ?x)))) (bgp (triple :S :q ?y)) (= ?y \"1\"))) (table "
      "(?s) (row :v))))))");
  EXPECT_EQ(asked.count("g"), 0u);
  EXPECT_EQ(asked.count("b"), 0u);
  // BOUND over a variable with a blank node: the answer counts, the variable does not change.
  auto bound = substitute_expression(Expression{BoundExpression{Variable{"x"}}}, lookup);
  EXPECT_EQ(testing::shorten(to_sse(bound)), "\"true\"^^xsd:boolean");
  // The original is untouched: the algebra is shared, never changed in place.
  EXPECT_NE(to_sse(query.pattern).find("(triple ?s ?p ?o)"), std::string::npos);
}

TEST(Walk, RebuildChildrenReplacesOnlyChildPatterns) {
  Query query = parse("SELECT ?s { ?s :p ?o OPTIONAL { ?s :q ?z } FILTER(?o != 2) } LIMIT 4");
  // Replace every basic graph pattern by an empty one, keeping the rest.
  std::function<GraphPattern(const GraphPattern&)> blank_out = [&](const GraphPattern& p) {
    if (std::holds_alternative<BgpPattern>(p.node)) return GraphPattern{BgpPattern{}};
    return rebuild_children(p, blank_out);
  };
  EXPECT_EQ(testing::shorten(to_sse(blank_out(query.pattern))),
            "(slice 0 4 (project (?s) (filter (!= ?o \"2\"^^xsd:integer) (leftjoin (bgp) (bgp)))))");
}

TEST(Walk, ChildrenAndExpressionsInOrder) {
  Query query = parse("SELECT * { ?s :p ?o OPTIONAL { ?s :q ?z FILTER(?z > 1) } }");
  const auto& left_join =
      std::get<LeftJoinPattern>(std::get<ProjectPattern>(query.pattern.node).inner->node);
  GraphPattern node{left_join};
  std::vector<std::string> seen;
  for_each_child(node, [&](const GraphPattern& c) { seen.push_back(testing::shorten(to_sse(c))); });
  for_each_expression(node, [&](const Expression& e) { seen.push_back(testing::shorten(to_sse(e))); });
  EXPECT_EQ(seen, (std::vector<std::string>{"(bgp (triple ?s :p ?o))", "(bgp (triple ?s :q ?z))",
                                            "(> ?z \"1\"^^xsd:integer)"}));
}

TEST(Walk, InScopeVariablesFollowTheScopeRules) {
  struct Case {
    const char* where;
    const char* expected;
  };
  const Case cases[] = {
      {"{ ?a :p ?b MINUS { ?a :q ?c } }", "a b"},
      {"{ ?a :p ?b BIND(1 AS ?c) }", "a b c"},
      {"{ { SELECT ?b { ?a :p ?b } } }", "b"},
      {"{ _:x :p ?a . ?a :p/:q ?b }", "a b"},
      {"{ GRAPH ?g { ?a :p <<( ?b :q ?c )>> } }", "g a b c"},
      {"{ ?a :p ?b FILTER NOT EXISTS { ?a :q ?c } }", "a b"},
  };
  for (const Case& c : cases) {
    Query query = parse(std::string("ASK ") + c.where);
    std::string names;
    for (const Variable& v : in_scope_variables(query.pattern)) names += (names.empty() ? "" : " ") + v.name;
    EXPECT_EQ(names, c.expected) << c.where;
  }
}

}  // namespace
}  // namespace quarn::sparql
