// The topology rewrite: the shape of the rewritten pattern, the names it draws, and the
// patterns it leaves alone.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "geo/topology/topology_rewrite.h"
#include "sparql/algebra/printer.h"
#include "sparql/parser/parse.h"

namespace quarn::geo {
namespace {

sparql::Query parse(const std::string& text) {
  auto q = sparql::parse_query(
      "PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
      "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
      "PREFIX : <http://e/> " + text);
  EXPECT_TRUE(q.has_value()) << text;
  return q ? *q : sparql::Query{};
}

// The SSE of the pattern with the namespaces shortened and the generated WKT and geometry
// variables written ?wN (blank-node variables ?nN).
std::string shape(const sparql::GraphPattern& p) {
  std::string s = sparql::to_sse(p);
  s = std::regex_replace(s, std::regex("<http://www.opengis.net/ont/geosparql#(\\w+)>"), "geo:$1");
  s = std::regex_replace(s, std::regex("<http://www.opengis.net/def/function/geosparql/(\\w+)>"),
                         "geof:$1");
  s = std::regex_replace(s, std::regex("<http://e/(\\w+)>"), ":$1");
  s = std::regex_replace(s, std::regex("\\?#_topo_wkt_"), "?w");
  s = std::regex_replace(s, std::regex("\\?#_topo_node_"), "?n");
  return s;
}

// The WKT binding of operand T to ?wV through geometries ?wG1 and ?wG2, as SSE.
std::string binding(const std::string& t, int v, int g1, int g2) {
  std::string w = "?w" + std::to_string(v);
  auto via = [&](const std::string& property, int g) {
    std::string gv = "?w" + std::to_string(g);
    return "(bgp (triple " + t + " " + property + " " + gv + ") (triple " + gv + " geo:asWKT " +
           w + "))";
  };
  return "(union (bgp (triple " + t + " geo:asWKT " + w + ")) (union " +
         via("geo:hasDefaultGeometry", g1) + " " + via("geo:hasGeometry", g2) + "))";
}

TEST(TopologyRewrite, Shapes) {
  const std::string wkt_lit =
      "\"POINT(1 1)\"^^<http://www.opengis.net/ont/geosparql#wktLiteral>";
  const std::string lit = "\"POINT(1 1)\"^^geo:wktLiteral";  // as shape() writes it
  struct Case {
    std::string query;
    std::string shape;  // of the rewritten pattern
  };
  const std::vector<Case> cases = {
      {"ASK { ?a geo:sfWithin ?b . ?a :label ?l }",
       "(filter (geof:sfWithin ?w0 ?w1) (join (join (bgp (triple ?a :label ?l)) " +
           binding("?a", 0, 2, 3) + ") " + binding("?b", 1, 4, 5) + "))"},
      {"ASK { ?a geo:ehMeet " + wkt_lit + " }",
       "(filter (geof:ehMeet ?w0 " + lit + ") (join (bgp) " + binding("?a", 0, 1, 2) + "))"},
      {"ASK { " + wkt_lit + " geo:rcc8eq ?b }",
       "(filter (geof:rcc8eq " + lit + " ?w0) (join (bgp) " + binding("?b", 0, 1, 2) + "))"},
      {"ASK { " + wkt_lit + " geo:sfEquals " + wkt_lit + " }",
       "(filter (geof:sfEquals " + lit + " " + lit + ") (bgp))"},
      // a second relation continues the count and wraps the first
      {"ASK { ?a geo:sfWithin ?b . ?b geo:sfTouches :c }",
       "(filter (geof:sfTouches ?w6 ?w7) (join (join (filter (geof:sfWithin ?w0 ?w1) (join (join "
       "(bgp) " + binding("?a", 0, 2, 3) + ") " + binding("?b", 1, 4, 5) + ")) " +
           binding("?b", 6, 8, 9) + ") " + binding(":c", 7, 10, 11) + "))"},
      // a blank-node operand becomes one variable throughout its basic graph pattern
      {"ASK { _:f geo:sfWithin ?b . _:f :label \"X\" }",
       "(filter (geof:sfWithin ?w0 ?w1) (join (join (bgp (triple ?n0 :label \"X\")) " +
           binding("?n0", 0, 2, 3) + ") " + binding("?b", 1, 4, 5) + "))"},
      // inside GRAPH the generated patterns stay inside
      {"ASK { GRAPH :g { ?a geo:sfWithin " + wkt_lit + " } }",
       "(graph :g (filter (geof:sfWithin ?w0 " + lit + ") (join (bgp) " +
           binding("?a", 0, 1, 2) + ")))"},
      // left alone: variable predicates, other paths, EXISTS, SERVICE, other IRIs
      {"ASK { ?a ?p ?b }", "(bgp (triple ?a ?p ?b))"},
      {"ASK { ?a geo:sfWithin+ ?b }", "(path ?a (path+ geo:sfWithin) ?b)"},
      {"ASK { ?a :p ?b FILTER EXISTS { ?a geo:sfWithin ?b } }",
       "(filter (exists (bgp (triple ?a geo:sfWithin ?b))) (bgp (triple ?a :p ?b)))"},
      {"ASK { SERVICE :s { ?a geo:sfWithin ?b } }",
       "(service :s (bgp (triple ?a geo:sfWithin ?b)))"},
      {"ASK { ?a geo:sfwithin ?b . ?a geo:asWKT ?w }",
       "(bgp (triple ?a geo:sfwithin ?b) (triple ?a geo:asWKT ?w))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    sparql::Query q = parse(c.query);
    EXPECT_EQ(shape(rewrite_topology(q).pattern), c.shape);
  }
}

TEST(TopologyRewrite, LeavesQueriesWithoutRelationsAsParsed) {
  sparql::Query q = parse("SELECT * { ?a :p ?b OPTIONAL { ?b :q ?c } }");
  EXPECT_FALSE(has_topology_pattern(q.pattern));
  EXPECT_EQ(sparql::to_sse(rewrite_topology(q)), sparql::to_sse(q));
}

// The projection of SELECT * is the query's own, and a variable the query names like a
// generated one stays the query's.
TEST(TopologyRewrite, GeneratedVariablesStayHidden) {
  sparql::Query q = parse("SELECT * { ?_topo_wkt_0 geo:sfWithin ?b }");
  sparql::Query r = rewrite_topology(q);
  const auto& project = std::get<sparql::ProjectPattern>(r.pattern.node);
  std::vector<std::string> names;
  for (const auto& v : project.variables) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_topo_wkt_0", "b"}));
  EXPECT_NE(shape(r.pattern).find("(triple ?_topo_wkt_0 geo:asWKT ?w0)"), std::string::npos)
      << shape(r.pattern);
  EXPECT_TRUE(r.variables.find("_topo_wkt_0").has_value());
  EXPECT_TRUE(r.variables.find("#_topo_wkt_0").has_value());
}

TEST(TopologyRewrite, RecognisesExactlyTheTwentyFourRelations) {
  const std::string geo = "http://www.opengis.net/ont/geosparql#";
  for (std::string_view name : RELATION_NAMES) {
    auto r = topology_relation(geo + std::string(name));
    ASSERT_TRUE(r.has_value()) << name;
    EXPECT_EQ(relation_name(*r), name);
  }
  for (const std::string& other :
       {geo + "relate", geo + "SfWithin", geo + "sfWithin2", geo, std::string("sfWithin"),
        std::string("http://www.opengis.net/def/function/geosparql/sfWithin")})
    EXPECT_FALSE(topology_relation(other).has_value()) << other;
}

}  // namespace
}  // namespace quarn::geo
