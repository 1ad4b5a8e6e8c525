// The ordered top-k road and the choice of road: which queries take which road, the term
// order of ORDER BY, ties, and OFFSET past the rows kept.
#include <gtest/gtest.h>

#include "engine/bindjoin/executor.h"
#include "engine/bindjoin/planner.h"
#include "engine/extensions/new_evaluator.h"
#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "engine/query/road_choice.h"
#include "engine_fixture.h"
#include "road_answers.h"
#include "sparql/parser/parse.h"

namespace quarn::engine {
namespace {

const std::string XSD = "PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> ";

sparql::Query parse(const std::string& query) {
  auto parsed = sparql::parse_query(std::string(testing::PREFIXES) + XSD + query);
  EXPECT_TRUE(parsed) << query;
  return parsed ? std::move(*parsed) : sparql::Query{};
}

// The values of the first variable of each row, in answer order.
std::vector<std::string> column(const testing::Answer& answer) {
  std::vector<std::string> out;
  if (answer.error) return {"error: " + *answer.error};
  for (const auto& row : answer.rows) out.push_back(row[0].empty() ? "-" : row[0]);
  return out;
}

TEST(RoadChoice, WhichRoadAQueryTakes) {
  struct Case {
    const char* query;
    Road road;
  };
  const Case cases[] = {
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY ?s LIMIT 0", Road::General},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY ?s LIMIT 1", Road::TopK},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY ?s LIMIT 1048576", Road::TopK},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY ?s LIMIT 1048576 OFFSET 1", Road::General},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY ?s LIMIT 1048575 OFFSET 1", Road::TopK},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY ?s", Road::General},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY ?s OFFSET 3", Road::General},
      {"SELECT DISTINCT ?s WHERE { ?s ?p ?o } ORDER BY ?s LIMIT 10", Road::General},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY (RAND()) LIMIT 10", Road::General},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY (STRLEN(STR(?o))) LIMIT 10", Road::TopK},
      {"SELECT ?s WHERE { ?s ?p ?o } ORDER BY (EXISTS { ?s ?p 1 }) LIMIT 10", Road::General},
      {"SELECT ?s FROM :g WHERE { ?s ?p ?o } ORDER BY ?s LIMIT 10", Road::TopK},
      {"SELECT ?s WHERE { ?s ?p ?o } LIMIT 10", Road::BindJoin},
      {"SELECT ?s FROM :g WHERE { ?s ?p ?o }", Road::General},
      {"ASK { ?s ?p ?o }", Road::General},
  };
  for (const Case& c : cases) EXPECT_EQ(planned_road(parse(c.query)), c.road) << c.query;
}

TEST(TopK, TermOrder) {
  auto storage = testing::load_trig(
      ":a :v _:b1 . :a :v :iri . :a :v 10 . :a :v 9.5 . :a :v \"chat\" . :a :v \"chat\"@en . "
      ":a :v true . :a :v false . :a :v <<( :a :p :o )>> . :b :w 1 .");
  struct Case {
    const char* query;
    std::vector<std::string> first_column;
  };
  const std::string all = "SELECT ?o WHERE { :a :v ?o }";
  const Case cases[] = {
      // Blank nodes, IRIs, literals, triple terms; numbers by value; the language-tagged
      // literal before the simple one; booleans by their text.
      {"SELECT ?o WHERE { :a :v ?o FILTER(!isBlank(?o)) } ORDER BY ?o LIMIT 20",
       {"<http://ex.org/iri>", "\"9.5\"^^<http://www.w3.org/2001/XMLSchema#decimal>",
        "\"10\"^^<http://www.w3.org/2001/XMLSchema#integer>", "\"chat\"@en", "\"chat\"",
        "\"false\"^^<http://www.w3.org/2001/XMLSchema#boolean>",
        "\"true\"^^<http://www.w3.org/2001/XMLSchema#boolean>",
        "<<( <http://ex.org/a> <http://ex.org/p> <http://ex.org/o> )>>"}},
      // Unbound first ascending, last descending.
      {"SELECT ?w WHERE { ?s ?p ?o OPTIONAL { ?s :w ?w } FILTER(?p != :v || isIRI(?o)) } "
       "ORDER BY ?w LIMIT 5",
       {"-", "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT ?w WHERE { ?s ?p ?o OPTIONAL { ?s :w ?w } FILTER(?p != :v || isIRI(?o)) } "
       "ORDER BY DESC(?w) LIMIT 5",
       {"\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>", "-"}},
      // A key that is an error (an IRI plus one) is absent, so it sorts first.
      {"SELECT ?o WHERE { :a :v ?o FILTER(isIRI(?o) || isNumeric(?o)) } ORDER BY (?o + 1) LIMIT 1",
       {"<http://ex.org/iri>"}},
      // OFFSET at or past the rows kept.
      {"SELECT ?o WHERE { :a :v ?o } ORDER BY ?o LIMIT 2 OFFSET 9", {}},
      {"SELECT ?o WHERE { :a :v ?o } ORDER BY ?o LIMIT 2 OFFSET 8",
       {"<<( <http://ex.org/a> <http://ex.org/p> <http://ex.org/o> )>>"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planned_road(parse(c.query)), Road::TopK) << c.query;
    EXPECT_EQ(column(testing::chosen_road(*storage, XSD + c.query)), c.first_column) << c.query;
    EXPECT_EQ(column(testing::general_road(*storage, XSD + c.query)), c.first_column) << c.query;
  }
}

TEST(TopK, TiesKeepTheEarliestRowsInArrivalOrder) {
  auto storage = testing::load_trig(
      ":s1 :p 1 . :s2 :p 1 . :s3 :p 1 . :s4 :p 0 . :s5 :p 1 . :g { :s1 :p 1 . :s2 :p 1 . :s3 :p 1 }");
  // Fed by the bind join: the rows it produces first are kept, in that order.
  const sparql::EvaluatorConfig config = new_evaluator();
  auto body = bindjoin::plan_bind_join(parse("SELECT ?s ?o WHERE { ?s :p ?o }"), config);
  ASSERT_TRUE(body);
  auto context = AccessContext::prepare(*storage, Principal{}, Policy{});
  QueryView view(*storage, context->compiled);
  auto joined = bindjoin::execute_plan(*body, view, config, std::nullopt);
  ASSERT_TRUE(joined);
  std::vector<std::string> arrival;
  for (const auto& row : joined->rows) {
    auto term = view.decode_term(core::TermId(row[0]));
    if (row[1] == (*storage->lookup(rdf::Term::typed_literal("1", "http://www.w3.org/2001/XMLSchema#integer")))->raw()) {
      arrival.push_back("<" + (*term)->value() + ">");
    }
  }
  ASSERT_EQ(arrival.size(), 4u);
  std::vector<std::string> expected = {"<http://ex.org/s4>", arrival[0], arrival[1]};
  EXPECT_EQ(column(testing::chosen_road(*storage, "SELECT ?s WHERE { ?s :p ?o } ORDER BY ?o LIMIT 3")),
            expected);
  // Fed by the general evaluator (FROM): its own ORDER BY order exactly.
  const std::string from = "SELECT ?s FROM :g WHERE { ?s :p ?o } ORDER BY ?o LIMIT 2 OFFSET 1";
  EXPECT_EQ(column(testing::chosen_road(*storage, from)), column(testing::general_road(*storage, from)));
}

// Over the budget the bind join gives up and the general evaluator answers in full.
TEST(RoadChoice, AQueryOverTheBudgetGetsEveryRow) {
  std::string trig;
  for (int i = 0; i < 1001; ++i) trig += ":s" + std::to_string(i) + " :p " + std::to_string(i) + " .\n";
  auto storage = testing::load_trig(trig);
  const std::string query = "SELECT ?a ?b WHERE { ?a :p ?x . ?b :p ?y }";
  EXPECT_EQ(planned_road(parse(query)), Road::BindJoin);
  auto context = AccessContext::prepare(*storage, Principal{}, Policy{});
  QueryView view(*storage, context->compiled);
  auto outcome = execute_query(view, testing::PREFIXES + query, std::nullopt);
  ASSERT_TRUE(outcome);
  auto& rows = *std::get<QueryOutcome::Solutions>(outcome->value).rows;
  std::uint64_t count = 0;
  while (auto row = rows.next()) {
    ASSERT_TRUE(*row);
    ++count;
  }
  EXPECT_EQ(count, 1001u * 1001u);
}

}  // namespace
}  // namespace quarn::engine
