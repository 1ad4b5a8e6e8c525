// The bind-join executor and its property paths, run directly on plans: rows in the order
// the join makes them, what it reads, and when it gives up.
#include <gtest/gtest.h>

#include "engine/bindjoin/executor.h"
#include "engine/bindjoin/planner.h"
#include "engine/extensions/new_evaluator.h"
#include "engine/policy/access_context.h"
#include "engine_fixture.h"
#include "rdf/ntriples.h"
#include "road_answers.h"
#include "sparql/parser/parse.h"

namespace quarn::engine::bindjoin {
namespace {

struct JoinRun {
  bool planned = false;
  bool gave_up = false;
  std::vector<std::string> rows;  // in join order, cells joined by spaces ("-" unbound)
  std::uint64_t scans = 0;
};

JoinRun run_plan(const store::Storage& storage, const std::string& query,
        std::optional<std::uint64_t> budget = 1000000) {
  JoinRun out;
  auto parsed = sparql::parse_query(std::string(testing::PREFIXES) +
                                    "PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> " + query);
  EXPECT_TRUE(parsed) << query;
  if (!parsed) return out;
  const sparql::EvaluatorConfig config = new_evaluator();
  auto plan = plan_bind_join(*parsed, config);
  if (!plan) return out;
  out.planned = true;
  auto context = AccessContext::prepare(storage, Principal{}, Policy{});
  QueryView view(storage, context->compiled);
  auto result = execute_plan(*plan, view, config, budget);
  EXPECT_TRUE(result) << query;
  if (!result) return out;
  out.gave_up = result->stopped;
  for (const Row& row : result->rows) {
    std::string line;
    for (std::uint64_t cell : row) {
      if (!line.empty()) line += ' ';
      auto term = cell == sparql::UNBOUND ? std::nullopt : *view.decode_term(core::TermId(cell));
      std::string text = term ? rdf::to_ntriples(*term) : "-";
      if (text.starts_with("<http://ex.org/")) text = ":" + text.substr(15, text.size() - 16);
      line += text;
    }
    out.rows.push_back(line);
  }
  out.scans = view.scans();
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(BindJoinExecutor, Steps) {
  auto storage = testing::load_trig(
      ":a :p :b . :b :p :b . :c :p :a . :a :q :x . :a :q :y . "
      ":n :v 5 . :n :v 7.5 . :n :v \"8\"^^<http://www.w3.org/2001/XMLSchema#float> . "
      ":n :v \"a string longer than six\" . :n :v \"short\" . :n :v 1152921504606846976 .");
  struct Case {
    const char* query;
    std::vector<std::string> rows;  // sorted
  };
  const Case cases[] = {
      {"SELECT ?x WHERE { ?x :p ?x }", {":b"}},
      {"SELECT DISTINCT ?s WHERE { ?s :p ?o } LIMIT 2 OFFSET 1", {}},  // checked below by count
      {"SELECT ?s WHERE { { ?s :p ?o } UNION { ?s :q ?o } }", {":a", ":a", ":a", ":b", ":c"}},
      // The decimal through the dictionary-literal range, the float through the float kind;
      // the long string is read and rejected, the short one is not read.
      {"SELECT ?o WHERE { :n :v ?o FILTER(?o > 6) }",
       {"\"1152921504606846976\"^^<http://www.w3.org/2001/XMLSchema#integer>",
        "\"7.5\"^^<http://www.w3.org/2001/XMLSchema#decimal>",
        "\"8\"^^<http://www.w3.org/2001/XMLSchema#float>"}},
      // A constant outside the inline integers: the ordinary scan, the same rows.
      {"SELECT ?o WHERE { :n :v ?o FILTER(?o >= 1152921504606846976) }",
       {"\"1152921504606846976\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT DISTINCT ?s WHERE { ?s :p ?o MINUS { ?s :p :b } }", {":c"}},
      {"SELECT DISTINCT ?s WHERE { ?s ?p ?o MINUS { ?s :p :a } }", {":a", ":b", ":n"}},
      {"SELECT ?s ?x WHERE { ?s :p ?o OPTIONAL { ?s :q ?x } }",
       {":a :x", ":a :y", ":b -", ":c -"}},
      {"SELECT ?x WHERE { VALUES ?x { UNDEF } ?x :q ?y }", {":a", ":a"}},
  };
  for (const Case& c : cases) {
    JoinRun r = run_plan(*storage, c.query);
    ASSERT_TRUE(r.planned) << c.query;
    EXPECT_FALSE(r.gave_up) << c.query;
    if (std::string(c.query).find("OFFSET") != std::string::npos) {
      EXPECT_EQ(r.rows.size(), 2u);  // skips the first distinct subject, keeps the next two
      continue;
    }
    EXPECT_EQ(sorted(r.rows), c.rows) << c.query;
  }
}

TEST(BindJoinExecutor, ReadsNothingItNeedNot) {
  auto storage = testing::load_trig(":a :p :b . :a :q :c .");
  // An unknown constant ends the branch before any scan; so does LIMIT 0.
  JoinRun unknown = run_plan(*storage, "SELECT ?s ?o WHERE { ?s :unknown ?o . ?s :p ?x }");
  EXPECT_TRUE(unknown.rows.empty());
  EXPECT_EQ(unknown.scans, 0u);
  JoinRun none = run_plan(*storage, "SELECT ?s WHERE { ?s ?p ?o } LIMIT 0");
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.scans, 0u);
}

TEST(BindJoinExecutor, ATextMatchTestsItsScanBeforeAJoinMultipliesIt) {
  // 300 items of class :T, each with a label; one label starts with "zz".
  std::string data;
  for (int i = 0; i < 300; ++i) {
    std::string item = ":i" + std::to_string(i);
    data += item + " a :T ; :label \"" + (i == 150 ? "zz top" : "item " + std::to_string(i)) + "\" . ";
  }
  auto storage = testing::load_trig(data);
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
    bool labels_first;  // the label scan runs first and meets the filter at once
  };
  const Case cases[] = {
      {"regex(?l, \"^zz\")", {":i150 \"zz top\""}, true},
      {"STRSTARTS(?l, \"zz\")", {":i150 \"zz top\""}, true},
      {"CONTAINS(?l, \"z t\") && ?l != \"x\"", {":i150 \"zz top\""}, true},
      // Other conditions leave the order to the counts: the class first, a label per item.
      {"?l = \"zz top\"", {":i150 \"zz top\""}, false},
  };
  for (const Case& c : cases) {
    std::string query = std::string("SELECT ?s ?l WHERE { ?s a :T ; :label ?l FILTER(") + c.filter + ") }";
    JoinRun r = run_plan(*storage, query);
    ASSERT_TRUE(r.planned) << c.filter;
    EXPECT_EQ(r.rows, c.rows) << c.filter;
    if (c.labels_first) {
      EXPECT_LE(r.scans, 2u) << c.filter;
    } else {
      EXPECT_GT(r.scans, 300u) << c.filter;
    }
  }
}

TEST(BindJoinExecutor, ATextMatchDecodingItsValuesInBlocksKeepsTheRowsTheirOrderAndLimits) {
  // 1300 labels (blocks of up to 512 values decoded ahead of the filter), every 37th matching,
  // and IRIs the filter rejects; each item joined to a second, larger pattern, so that the
  // label scan goes first whatever the filter.
  std::string data;
  for (int i = 0; i < 1300; ++i) {
    std::string item = ":i" + std::to_string(i);
    std::string label = (i % 37 == 5 ? "zz " : "item ") + std::to_string(i);
    data += item + " :label \"" + label + "\" ; :n " + std::to_string(i % 3) + " . ";
    if (i % 101 == 0) data += item + " :label :zzIri . ";
    if (i % 4 == 0) data += ":other" + std::to_string(i) + " :n 0 . ";
  }
  auto storage = testing::load_trig(data);
  auto query = [](const std::string& filter) {
    return "SELECT ?s ?l ?n WHERE { ?s :label ?l FILTER(" + filter + ") ?s :n ?n }";
  };
  // The same test through a condition that is no text match: its values decoded one by one.
  JoinRun one_by_one = run_plan(*storage, query("SUBSTR(STR(?l), 1, 2) = \"zz\" && isLiteral(?l)"));
  ASSERT_TRUE(one_by_one.planned);
  ASSERT_EQ(one_by_one.rows.size(), 35u);
  for (const char* filter : {"regex(?l, \"^zz\")", "STRSTARTS(?l, \"zz\")"}) {
    JoinRun all = run_plan(*storage, query(filter));
    ASSERT_TRUE(all.planned) << filter;
    EXPECT_FALSE(all.gave_up) << filter;
    EXPECT_EQ(all.rows, one_by_one.rows) << filter;
    // A limit keeps the first rows, from the first blocks and from later ones.
    for (std::size_t limit : {1, 2, 5, 12, 34}) {
      JoinRun limited = run_plan(*storage, query(filter) + " LIMIT " + std::to_string(limit));
      const std::vector<std::string> first(
          one_by_one.rows.begin(), one_by_one.rows.begin() + static_cast<std::ptrdiff_t>(limit));
      EXPECT_EQ(limited.rows, first) << filter << " LIMIT " << limit;
    }
  }
}

TEST(BindJoinExecutor, GivesUpRatherThanGuess) {
  auto storage = testing::load_trig(":a :p :b . :b :p :c . :c :p :d .");
  struct Case {
    const char* query;
    bool gives_up;
  };
  const Case cases[] = {
      {"SELECT ?x WHERE { VALUES ?x { :unknownIRI } ?x :p ?y }", true},
      {"SELECT ?x WHERE { VALUES ?x { :a } ?x :p ?y }", false},
      {"SELECT ?o WHERE { :unknownIRI :p* ?o }", true},
      {"SELECT ?o WHERE { :a :p* ?o }", false},
  };
  for (const Case& c : cases) {
    JoinRun r = run_plan(*storage, c.query);
    ASSERT_TRUE(r.planned) << c.query;
    EXPECT_EQ(r.gave_up, c.gives_up) << c.query;
    // Either way the driver's answer is the general evaluator's.
    EXPECT_EQ(testing::compare_answers(testing::chosen_road(*storage, c.query),
                                       testing::general_road(*storage, c.query)),
              "")
        << c.query;
  }
  // The budget counts the rows held: N rows pass, N + 1 give up.
  for (auto [budget, gives_up] : {std::pair<std::uint64_t, bool>{3, false}, {2, true}}) {
    EXPECT_EQ(run_plan(*storage, "SELECT * WHERE { ?s :p ?o }", budget).gave_up, gives_up) << budget;
  }
  EXPECT_TRUE(run_plan(*storage, "SELECT DISTINCT ?s ?o WHERE { ?s :p ?o }", 5).gave_up);
}

TEST(BindJoinPaths, ClosureOrderAndEnds) {
  auto storage = testing::load_trig(":a :p :b . :b :p :c . :c :p :a . :c :p :d . :x :p :y .");
  struct Case {
    const char* query;
    std::vector<std::string> rows;  // in join order
  };
  const Case cases[] = {
      // Zero length first, then breadth first, each node once.
      {"SELECT ?o WHERE { :a :p* ?o }", {":a", ":b", ":c", ":d"}},
      {"SELECT ?o WHERE { :a :p+ ?o }", {":b", ":c", ":a", ":d"}},
      {"SELECT ?o WHERE { :a :p? ?o }", {":a", ":b"}},
      {"SELECT ?o WHERE { :a ^:p* ?o }", {":a", ":c", ":b"}},
      {"SELECT ?o WHERE { :d ^:p+ ?o }", {":c", ":b", ":a"}},
      // A bound far end is a test: one row without bindings.
      {"SELECT * WHERE { :a :p+ :a }", {""}},
      {"SELECT * WHERE { :x :p+ :x }", {}},
      {"SELECT * WHERE { :a :p* :a }", {""}},
      // An unknown predicate leaves the zero-length match alone.
      {"SELECT ?o WHERE { :a :unknownPredicate* ?o }", {":a"}},
      {"SELECT ?o WHERE { :a :unknownPredicate+ ?o }", {}},
      // Bound from an earlier step; with both ends variables, a zero-length match needs its
      // node in the graph.
      {"SELECT ?s ?o WHERE { ?s :p :y . ?s :p* ?o }", {":x :x", ":x :y"}},
      {"SELECT ?s ?o WHERE { VALUES ?s { :y } ?s :p? ?o }", {":y :y"}},
  };
  for (const Case& c : cases) {
    JoinRun r = run_plan(*storage, c.query);
    ASSERT_TRUE(r.planned) << c.query;
    EXPECT_FALSE(r.gave_up) << c.query;
    EXPECT_EQ(r.rows, c.rows) << c.query;
  }
}

}  // namespace
}  // namespace quarn::engine::bindjoin
