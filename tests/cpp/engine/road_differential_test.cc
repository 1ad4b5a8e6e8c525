// Every query answered on the road the driver chooses (top-k, bind join) must give what the
// general evaluator gives on its own: generated SELECT queries over generated data with named
// graphs, triple terms, inline and dictionary literals, both zeros and NaN, on both stores,
// without a policy, with a random policy, and with that policy failing closed.
#include <cctype>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../store/rocks_test_support.h"
#include "engine/query/road_choice.h"
#include "engine_fixture.h"
#include "io/rdf_reader.h"
#include "road_answers.h"
#include "sparql/parser/parse.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::engine {
namespace {

using testing::Answer;
using testing::chosen_road;
using testing::compare_answers;
using testing::general_road;

void load(store::Storage& storage, const std::string& trig) {
  std::string text = "@prefix : <http://ex.org/> . @prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n" + trig;
  io::RdfReader reader(io::RdfFormat::TriG, std::nullopt, false, io::memory_input(std::move(text)));
  while (true) {
    auto quad = reader.next_quad();
    ASSERT_TRUE(quad) << quad.error().to_string();
    if (!*quad) break;
    ASSERT_TRUE(store::insert_quad(storage, **quad).has_value());
    if ((*quad)->graph_name) {
      ASSERT_TRUE(store::create_named_graph(storage, (*quad)->graph_name).has_value());
    }
  }
}

// Objects of every kind the store encodes differently.
const std::vector<std::string> OBJECTS = {
    ":s0", ":s1", ":s2", ":s3", ":s4", "1", "5", "10", "-3", "1152921504606846976",
    "\"07\"^^xsd:integer", "7.5", "\"0\"^^xsd:float", "\"-0\"^^xsd:float", "\"NaN\"^^xsd:float",
    "\"INF\"^^xsd:float", "\"2.5\"^^xsd:float", "\"1.0E0\"^^xsd:double", "\"NaN\"^^xsd:double",
    "\"-0.0E0\"^^xsd:double", "\"5\"^^xsd:int", "\"abc\"", "\"a string longer than six bytes\"",
    "\"chat\"@fr", "true", "\"2020-01-01T00:00:00Z\"^^xsd:dateTime",
    "\"2020-01-01T00:00:00\"^^xsd:dateTime", "<<( :s1 :p0 :s2 )>>", "_:b1"};

std::string generate_data(std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const char* predicates[] = {":p0", ":p1", ":p2", ":r"};
  const char* graphs[] = {"", ":g0", ":g1", ":g2"};
  std::string out;
  for (const char* g : graphs) {
    std::string body;
    for (int s = 0; s < 8; ++s) {
      int n = 2 + static_cast<int>(pick(4));
      for (int i = 0; i < n; ++i) {
        body += ":s" + std::to_string(s) + " " + predicates[pick(4)] + " " + OBJECTS[pick(OBJECTS.size())] + " .\n";
      }
      // Path edges: chains with a few cycles.
      if (pick(3) != 0) body += ":s" + std::to_string(s) + " :q :s" + std::to_string((s + 1 + pick(2)) % 9) + " .\n";
    }
    if (*g) {
      out += std::string(g) + " {\n" + body + "}\n";
    } else {
      out += body;
    }
  }
  return out;
}

// A random SELECT with the variables of its result order (empty when unordered) and whether
// it has a LIMIT without an order (then only a sub-multiset of the unlimited answer is fixed).
struct GeneratedQuery {
  std::string text;
  std::string unlimited;  // the query without LIMIT/OFFSET
  std::vector<std::string> ordered_by;
  bool loose_limit = false;
};

class QueryGenerator {
 public:
  explicit QueryGenerator(std::mt19937& rng) : rng_(rng) {}

  GeneratedQuery next() {
    used_.clear();
    std::string body = group(2);
    GeneratedQuery q;
    std::vector<std::string> vars = used_;
    if (vars.empty()) vars.push_back("a");
    bool star = pick(3) == 0;
    bool distinct = pick(5) == 0;
    std::vector<std::string> projected;
    if (star) {
      projected = vars;
    } else {
      for (const std::string& v : vars) {
        if (pick(3) != 0) projected.push_back(v);
      }
      if (projected.empty()) projected.push_back(vars[pick(vars.size())]);
    }
    std::string head = std::string("PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> SELECT ") + (distinct ? "DISTINCT " : "");
    if (star) {
      head += "*";
    } else {
      for (const std::string& v : projected) head += "?" + v + " ";
    }
    std::string text = head + " WHERE { " + body + " }";
    q.unlimited = text;
    switch (pick(6)) {
      case 0:
      case 1: {  // ordered, limited: the top-k road
        std::string order = " ORDER BY";
        int keys = 1 + static_cast<int>(pick(2));
        for (int i = 0; i < keys; ++i) {
          const std::string& v = projected[pick(projected.size())];
          order += pick(2) ? " DESC(?" + v + ")" : " ?" + v;
          q.ordered_by.push_back(v);
        }
        q.unlimited = text + order;
        text += order + " LIMIT " + std::to_string(1 + pick(6));
        if (pick(2)) text += " OFFSET " + std::to_string(pick(4));
        break;
      }
      case 2:
        text += " LIMIT " + std::to_string(pick(5));
        if (pick(2)) text += " OFFSET " + std::to_string(pick(3));
        q.loose_limit = true;
        break;
      default:
        break;
    }
    q.text = text;
    return q;
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  std::string var() {
    static const char* names[] = {"a", "b", "c", "d", "e"};
    std::string v = names[pick(5)];
    if (std::find(used_.begin(), used_.end(), v) == used_.end()) used_.push_back(v);
    return "?" + v;
  }
  std::string subject() { return pick(4) == 0 ? ":s" + std::to_string(pick(5)) : var(); }
  std::string object() {
    switch (pick(8)) {
      case 0: return OBJECTS[pick(OBJECTS.size() - 1)];  // never the blank node: it is a variable here
      case 1: return "[]";
      default: return var();
    }
  }
  std::string predicate() {
    switch (pick(12)) {
      case 0: return var();
      case 1: return ":unknown";
      case 2: return ":q";
      default: return ":p" + std::to_string(pick(3));
    }
  }
  std::string triple() { return subject() + " " + predicate() + " " + object() + " ."; }
  std::string bgp() {
    std::string out;
    int n = 1 + static_cast<int>(pick(2));
    for (int i = 0; i < n; ++i) out += triple() + " ";
    return out;
  }
  std::string path() {
    static const char* forms[] = {":q*", ":q+", ":q?", "^:q*", "^:q+", "(:p0|:p1)", ":unknown*",
                                  ":q/:q", "(^:q)+", "(^:q)?"};
    std::string start = pick(2) ? ":s" + std::to_string(pick(6)) : var();
    std::string form = forms[pick(10)];
    if (pick(4) == 0) return var() + " " + form + " " + start + " .";
    return start + " " + form + " " + (pick(5) == 0 ? ":s" + std::to_string(pick(6)) : var()) + " .";
  }
  std::string filter() {
    std::string v = used_.empty() ? "?a" : "?" + used_[pick(used_.size())];
    static const char* forms[] = {
        "{v} > 5", "{v} >= \"0\"^^xsd:float", "{v} <= \"-0\"^^xsd:float", "{v} < 7.5",
        "5 < {v}", "{v} > -(3)", "isIRI({v})", "{v} != :s1", "BOUND({v})", "STRLEN(STR({v})) > 3",
        "{v} = \"5\"^^xsd:int", "{v}", "{v} > \"2019-06-01T00:00:00Z\"^^xsd:dateTime",
        "{v} <= \"0\"^^xsd:float && {v} != 1", "{v} >= 1152921504606846976", "!isLiteral({v})"};
    std::string f = forms[pick(16)];
    for (std::size_t at; (at = f.find("{v}")) != std::string::npos;) f.replace(at, 3, v);
    return "FILTER(" + f + ")";
  }
  std::string element(int depth) {
    switch (pick(15)) {
      case 0: return "OPTIONAL { " + (depth > 0 ? group(depth - 1) : bgp()) + " }";
      case 1: return "MINUS { " + bgp() + " }";
      case 2: return "{ " + bgp() + " } UNION { " + bgp() + " }";
      case 3: return "VALUES " + var() + " { :s1 :s2 UNDEF " + (pick(4) == 0 ? ":absent" : "5") + " }";
      case 4: {
        std::string first = var();
        std::string second = var();
        if (second == first) second = first == "?a" ? "?b" : "?a";
        return "VALUES (" + first + " " + second + ") { (:s1 UNDEF) (UNDEF 5) (:s3 :s4) }";
      }
      case 5: return "GRAPH " + (pick(2) ? var() : std::string(pick(3) ? ":g1" : ":gabsent")) + " { " + bgp() + " }";
      case 6: return "GRAPH " + var() + " { " + path() + " }";
      case 12: return "GRAPH " + var() + " { " + group(0) + " }";
      case 7: return "{ SELECT * WHERE { " + bgp() + " } }";
      case 8: return path();
      case 9: return filter();
      case 10: return "GRAPH " + var() + " { }";
      default: return bgp();
    }
  }
  std::string group(int depth) {
    std::string out = bgp();
    int n = static_cast<int>(pick(3));
    for (int i = 0; i < n; ++i) out += element(depth) + " ";
    return out;
  }

  std::mt19937& rng_;
  std::vector<std::string> used_;
};

Policy random_policy(std::mt19937& rng, bool fail_closed) {
  std::vector<PolicyRule> rules;
  if (rng() % 2) rules.push_back(testing::predicate_rule("p1", Effect::Deny));
  if (rng() % 2) rules.push_back(testing::graph_rule("g1", Effect::Deny));
  if (rng() % 3 == 0) rules.push_back(testing::predicate_rule("q", Effect::Deny));
  unsigned flags = fail_closed ? testing::FAIL_CLOSED : 0;
  if (rng() % 3 == 0) {
    flags |= testing::DEFAULT_DENY;
    rules.push_back(testing::predicate_rule("p0", Effect::Allow));
    rules.push_back(testing::predicate_rule("q", Effect::Allow));
    rules.push_back(testing::graph_rule("g0", Effect::Allow));
  }
  return testing::make_policy(std::move(rules), {}, flags);
}

// The chosen road's rows must be those of the general evaluator. Under a fail-closed policy
// either road may refuse where the other answers (which quads a road meets depends on its
// plan), but an answer must be the one the same policy gives without failing closed.
void expect_same(const store::Storage& storage, const GeneratedQuery& q, const Policy& policy,
                 const std::string& where) {
  Answer chosen = chosen_road(storage, q.text, policy);
  Answer general = general_road(storage, q.text, policy);
  if (policy.fail_closed && !(chosen.error && chosen.error == general.error)) {
    Policy open = policy;
    open.fail_closed = false;
    const std::string refusal = "access denied by policy";
    for (const Answer* a : {&chosen, &general}) {
      if (a->error) {
        EXPECT_TRUE(a->error->ends_with(refusal)) << where << q.text << "\n" << *a->error;
        continue;
      }
      Answer reference = general_road(storage, q.text, open);
      if (q.loose_limit) continue;
      EXPECT_EQ(compare_answers(*a, reference, q.ordered_by), "") << where << q.text;
    }
    return;
  }
  if (q.loose_limit && !chosen.error && !general.error) {
    // Any rows of the unlimited answer may be returned, but as many as the general road.
    EXPECT_EQ(chosen.rows.size(), general.rows.size()) << where << q.text;
    Answer all = general_road(storage, q.unlimited, policy);
    std::vector<std::string> pool = all.sorted_lines();
    for (const std::string& line : chosen.sorted_lines()) {
      auto it = std::find(pool.begin(), pool.end(), line);
      if (it == pool.end()) {
        ADD_FAILURE() << where << q.text << "\n row not in the unlimited answer: " << line;
        break;
      }
      pool.erase(it);
    }
    return;
  }
  EXPECT_EQ(compare_answers(chosen, general, q.ordered_by), "") << where << q.text;
}

class RoadDifferential : public ::testing::TestWithParam<std::string> {
 protected:
  std::unique_ptr<store::Storage> make_storage() { return make_storage_for("store"); }
  // A fresh store of the backend under test; a persistent one in its own folder.
  std::unique_ptr<store::Storage> make_storage_for(const std::string& name) {
    if (GetParam() == "memory") return store::MemoryStorage::create();
    std::string folder;
    for (char c : name) folder += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    auto storage = store::RocksStorage::open(dir_ / folder);
    EXPECT_TRUE(storage.has_value());
    return std::move(*storage);
  }

 private:
  store::TempDir dir_;
};

TEST_P(RoadDifferential, GeneratedQueriesAgreeWithTheGeneralEvaluator) {
  std::mt19937 rng(20261214);
  auto storage = make_storage();
  load(*storage, generate_data(rng));
  QueryGenerator generator(rng);
  std::map<Road, int> roads;
  for (int i = 0; i < 600; ++i) {
    GeneratedQuery q = generator.next();
    auto parsed = sparql::parse_query(testing::PREFIXES + q.text);
    if (parsed) ++roads[planned_road(*parsed)];
    std::string where = "query " + std::to_string(i) + ": ";
    expect_same(*storage, q, {}, where);
    Policy policy = random_policy(rng, false);
    expect_same(*storage, q, policy, where + "(policy) ");
    policy.fail_closed = true;
    expect_same(*storage, q, policy, where + "(fail-closed) ");
    if (HasFailure()) break;
  }
  // The generator reaches every road.
  EXPECT_GT(roads[Road::TopK], 0);
  EXPECT_GT(roads[Road::BindJoin], 0);
  EXPECT_GT(roads[Road::General], 0);
  std::cout << "roads: top-k " << roads[Road::TopK] << ", bind join " << roads[Road::BindJoin]
            << ", general " << roads[Road::General] << "\n";
}

// Shapes where a literal reading of the bind join would answer differently: each must give
// the general evaluator's rows, on the road given.
TEST_P(RoadDifferential, FixedCasesWhereANaiveBindJoinDiffers) {
  struct Case {
    const char* name;
    const char* data;
    const char* query;
    std::vector<std::string> rows;
    Road road;
  };
  const char* two_graphs = ":g1 { :a :p :b . :b :q 1 } :g2 { :b :p :c . :a :q 2 . :c :q 3 }";
  const char* books = ":b1 :title \"T1\" ; :price 10 . :b2 :title \"T2\" ; :price 20 . "
                      ":b3 :title \"T3\" ; :price 30 . :g { :b2 :price 20 }";
  const char* chain = ":c3 :p :c2 . :c2 :p :c1 . :c1 :p :root . :c3 :label \"child\" . "
                      ":c2 :label \"child\" . :c1 :label \"child\" . :root :label \"root\" .";
  const char* optional_graph = ":g1 { :x :p 1 . :a :p 9 } :opt { :s :p :o . :s2 :p :opt }";
  const char* one = "?c=\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>";
  const char* two = "?c=\"2\"^^<http://www.w3.org/2001/XMLSchema#integer>";
  const std::vector<std::string> titles = {"?title=\"T1\"", "?title=\"T2\"", "?title=\"T3\""};
  const Case cases[] = {
      // A MINUS whose right side may share no variable with the row removes nothing.
      {"minus over a union", ":s1 :p :o1 . :x :r :y .",
       "SELECT ?s { ?s :p ?o MINUS { { ?s :q ?z } UNION { ?x :r ?y } } }", {"?s=<http://ex.org/s1>"},
       Road::General},
      {"minus over values with UNDEF", ":s1 :p :o1 .",
       "SELECT ?s { ?s :p ?o MINUS { VALUES (?s ?x) { (UNDEF 1) } } }", {"?s=<http://ex.org/s1>"},
       Road::General},
      // The graph variable is no variable of the solutions inside GRAPH.
      {"minus inside a graph", ":g { :a :p :o }",
       "SELECT ?a { GRAPH ?g { ?a :p :o MINUS { ?b :p :o } } }", {"?a=<http://ex.org/a>"},
       Road::General},
      {"minus with a certain shared variable", ":s1 :p :o1 . :s2 :p :o2 . :s2 :q 1 .",
       "SELECT ?s { ?s :p ?o MINUS { ?s :q ?z } }", {"?s=<http://ex.org/s1>"}, Road::BindJoin},
      // A variable only possibly bound left of an OPTIONAL belongs to the OPTIONAL.
      {"optional over a possibly bound variable",
       ":s :a :o1 . :s :c :x1 . :x1 :d :y1 . :x2 :d :y2 .",
       "SELECT ?x ?y { { ?s :a ?o } UNION { ?s :b ?x } OPTIONAL { ?s :c ?x } ?x :d ?y }",
       {"?x=<http://ex.org/x1> ?y=<http://ex.org/y1>"}, Road::General},
      // A path under an unbound graph variable stays within each graph.
      {"path per named graph", two_graphs, "SELECT ?g ?o { GRAPH ?g { :a :p* ?o . ?o :q ?z } }",
       {"?g=<http://ex.org/g1> ?o=<http://ex.org/b>", "?g=<http://ex.org/g2> ?o=<http://ex.org/a>"},
       Road::BindJoin},
      {"zero-length path once per graph", two_graphs, "SELECT ?g ?o { GRAPH ?g { :a :p? ?o } }",
       {"?g=<http://ex.org/g1> ?o=<http://ex.org/a>", "?g=<http://ex.org/g1> ?o=<http://ex.org/b>",
        "?g=<http://ex.org/g2> ?o=<http://ex.org/a>"},
       Road::BindJoin},
      // An empty GRAPH pattern repeats each row once per named graph.
      {"empty graph pattern", two_graphs, "SELECT ?s { ?s ?p ?o GRAPH ?g {} }", {}, Road::General},
      {"empty graph pattern over named graphs", ":a :p :b . :g1 { :x :y :z } :g2 { :x :y :z }",
       "SELECT ?s ?g { ?s :p ?o GRAPH ?g {} }",
       {"?s=<http://ex.org/a> ?g=<http://ex.org/g1>", "?s=<http://ex.org/a> ?g=<http://ex.org/g2>"},
       Road::General},
      // The graph is settled before the zero-length match of an unknown predicate.
      {"unknown predicate in an absent graph", two_graphs,
       "SELECT ?o { GRAPH :absent { :a :unknownP* ?o } }", {}, Road::BindJoin},
      {"unknown predicate per named graph", two_graphs, "SELECT ?g ?o { GRAPH ?g { :a :unknownP* ?o } }",
       {"?g=<http://ex.org/g1> ?o=<http://ex.org/a>", "?g=<http://ex.org/g2> ?o=<http://ex.org/a>"},
       Road::BindJoin},
      // Both float zeros are read by a range scan bounded at either zero.
      {"float range from +0", ":s :v \"-0\"^^xsd:float . :t :v \"0\"^^xsd:float . :u :v \"-1\"^^xsd:float .",
       "SELECT ?s { ?s :v ?o FILTER(?o >= \"0\"^^xsd:float) }",
       {"?s=<http://ex.org/s>", "?s=<http://ex.org/t>"}, Road::BindJoin},
      {"float range to -0", ":s :v \"-0\"^^xsd:float . :t :v \"0\"^^xsd:float . :u :v \"1\"^^xsd:float .",
       "SELECT ?s { ?s :v ?o FILTER(?o <= \"-0\"^^xsd:float) }",
       {"?s=<http://ex.org/s>", "?s=<http://ex.org/t>"}, Road::BindJoin},
      // Derived numeric types are numbers in filters on every road.
      {"derived integer type", ":s :v \"5\"^^xsd:int . :t :v \"0\"^^xsd:int .",
       "SELECT ?s { ?s :v ?o FILTER(?o) FILTER(?o > 4) }", {"?s=<http://ex.org/s>"}, Road::BindJoin},
      // A FILTER sees the variables of its own group only, whatever group form holds it; a
      // FILTER of the OPTIONAL block itself is the left join's condition, and one in EXISTS
      // sees the row the EXISTS is tested on.
      {"filter in a group nested in an optional", books,
       "SELECT ?title ?price { ?b :title ?title OPTIONAL { { ?b :price ?price FILTER(?title = \"T2\") } } }",
       titles, Road::General},
      {"filter of the optional block", books,
       "SELECT ?title ?price { ?b :title ?title OPTIONAL { ?b :price ?price FILTER(?title = \"T2\") } }",
       {"?title=\"T1\"", "?title=\"T2\" ?price=\"20\"^^<http://www.w3.org/2001/XMLSchema#integer>", "?title=\"T3\""}, Road::BindJoin},
      {"filter in a nested group", books,
       "SELECT * { ?b :title ?title { ?b :price ?price FILTER(?title = \"T2\") } }", {}, Road::General},
      {"filter in a union branch", books,
       "SELECT ?title { ?b :title ?title { ?b :price ?price FILTER(?title = \"T2\") } UNION { ?b :nothing ?x } }",
       {}, Road::General},
      {"filter in a minus", books,
       "SELECT ?title { ?b :title ?title MINUS { ?b :price ?price FILTER(?title = \"T2\") } }", titles,
       Road::General},
      {"filter in a graph", books,
       "SELECT ?title { ?b :title ?title GRAPH :g { ?b :price ?price FILTER(?title = \"T2\") } }", {},
       Road::General},
      {"filter in a sub-select", books,
       "SELECT ?title { ?b :title ?title { SELECT ?b { ?b :price ?price FILTER(?title = \"T2\") } } }",
       {}, Road::General},
      {"filter in exists", books,
       "SELECT ?title { ?b :title ?title FILTER EXISTS { ?b :price ?price FILTER(?title = \"T2\") } }",
       {"?title=\"T2\""}, Road::General},
      // The graph variable is bound by GRAPH after its pattern, not inside it: an OPTIONAL
      // within binds it on its own, and only rows that agree with the graph's name remain.
      {"graph variable bound inside an optional of the graph", optional_graph,
       "SELECT ?g ?s { GRAPH ?g { ?s ?p ?o OPTIONAL { ?s ?p ?g } } }",
       {"?g=<http://ex.org/opt> ?s=<http://ex.org/s2>"}, Road::General},
      {"graph variable in a filter of the graph", optional_graph,
       "SELECT ?s { GRAPH ?g { ?s ?p ?o FILTER(?g = :g1) } }", {}, Road::General},
      {"graph variable in a minus of the graph", optional_graph,
       "SELECT ?s { GRAPH ?g { ?s ?p ?o MINUS { ?s ?p ?g } } }", {}, Road::General},
      // COUNT(DISTINCT *) counts solutions: the blank nodes of a pattern and the intermediate
      // nodes of a path sequence are none of their variables.
      {"count distinct star over a blank node", chain,
       "SELECT (COUNT(DISTINCT *) AS ?c) { [] :label ?l FILTER(?l = \"child\") }", {one}, Road::General},
      {"count distinct star over a path sequence", chain,
       "SELECT (COUNT(DISTINCT *) AS ?c) { :c3 :p+/:label ?lbl }", {two}, Road::General},
  };
  for (const Case& c : cases) {
    auto storage = make_storage_for(c.name);
    load(*storage, c.data);
    std::string query = std::string("PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> ") + c.query;
    auto parsed = sparql::parse_query(testing::PREFIXES + query);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(planned_road(*parsed), c.road) << c.name;
    Answer chosen = chosen_road(*storage, query);
    Answer general = general_road(*storage, query);
    EXPECT_EQ(chosen.sorted_lines(), c.rows) << c.name << (chosen.error ? *chosen.error : "");
    EXPECT_EQ(general.sorted_lines(), c.rows) << c.name << " (general)";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RoadDifferential, ::testing::Values("memory", "rocks"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace quarn::engine
