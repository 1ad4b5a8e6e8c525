// Two stores, each on a thread of its own, validating and querying geometry at once: every
// answer is the one that its store gives, round after round. The relation functions read
// their literals through a cache of the request, which no other request, store or thread
// sees; the stores hold the same IRIs with other coordinates, so an answer that leaked from
// the other store would show.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/database/database.h"
#include "engine/database/query_request.h"
#include "engine/database/validate_request.h"
#include "engine/database/write_requests.h"

namespace quarn::engine {
namespace {

constexpr const char* PREFIXES =
    "PREFIX : <http://ex.org/> PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
    "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> ";

// Regions r1 (0..10) and r2 (5..15) in both stores.
constexpr const char* REGIONS =
    ":r1 a :Region ; geo:hasGeometry :r1g . "
    ":r1g geo:asWKT \"POLYGON((0 0,10 0,10 10,0 10,0 0))\"^^geo:wktLiteral . "
    ":r2 a :Region ; geo:hasDefaultGeometry :r2g . "
    ":r2g geo:asWKT \"POLYGON((5 5,15 5,15 15,5 15,5 5))\"^^geo:wktLiteral . ";

std::string point(const char* name, const char* wkt, const char* datatype = "geo:wktLiteral") {
  return std::string(":") + name + " a :Point ; geo:hasDefaultGeometry :" + name + "g . :" + name +
         "g geo:asWKT \"" + wkt + "\"^^" + datatype + " . ";
}

struct Question {
  const char* name;
  std::string query;
};

// Each question's rows are the local names of their cells, "p1 r1".
const std::vector<Question> QUESTIONS = {
    {"relation pattern", "SELECT ?f ?r WHERE { ?f a :Point . ?r a :Region . ?f geo:sfWithin ?r }"},
    {"relation function",
     "SELECT ?f ?r WHERE { ?f a :Point ; geo:hasDefaultGeometry/geo:asWKT ?a . ?r a :Region ; "
     "(geo:hasGeometry|geo:hasDefaultGeometry)/geo:asWKT ?b FILTER(geof:sfDisjoint(?a, ?b)) }"},
    {"DE-9IM pattern",
     "SELECT ?f WHERE { ?f geo:hasDefaultGeometry/geo:asWKT ?a FILTER(geof:relate(?a, "
     "\"POLYGON((0 0,10 0,10 10,0 10,0 0))\"^^geo:wktLiteral, \"T*F**F***\")) }"},
    {"update through a relation",
     "SELECT ?f ?r WHERE { ?f :inside ?r }"},  // what INSIDE wrote, read before it is removed
};

// Writes each point within a region as `:inside`; the update's WHERE filters with the relation.
constexpr const char* INSIDE =
    "INSERT { ?f :inside ?r } WHERE { ?f a :Point ; geo:hasDefaultGeometry/geo:asWKT ?a . "
    "?r a :Region ; (geo:hasGeometry|geo:hasDefaultGeometry)/geo:asWKT ?b "
    "FILTER(geof:sfWithin(?a, ?b)) }";

// Every point must have a default geometry whose WKT is a geo:wktLiteral.
constexpr const char* SHAPES =
    "@prefix sh: <http://www.w3.org/ns/shacl#> . @prefix : <http://ex.org/> . "
    "@prefix geo: <http://www.opengis.net/ont/geosparql#> . "
    ":PointShape a sh:NodeShape ; sh:targetClass :Point ; sh:property [ "
    "sh:path ( geo:hasDefaultGeometry geo:asWKT ) ; sh:minCount 1 ; "
    "sh:datatype geo:wktLiteral ] .";

struct StoreCase {
  std::string data;
  std::vector<std::vector<std::string>> answers;  // per question, sorted
  std::uint64_t violations;
};

const StoreCase STORES[] = {
    {std::string(REGIONS) + point("p1", "POINT(1 1)") + point("p2", "POINT(7 7)") +
         point("p3", "POINT(20 20)"),
     {{"p1 r1", "p2 r1", "p2 r2"},
      {"p1 r2", "p3 r1", "p3 r2"},
      {"p1", "p2"},
      {"p1 r1", "p2 r1", "p2 r2"}},
     0},
    // The same names elsewhere; p4's WKT is a plain string, which no relation reads and
    // which the shape refuses.
    {std::string(REGIONS) + point("p1", "POINT(12 12)") + point("p2", "POINT(30 30)") +
         point("p3", "POINT(2 8)") + point("p4", "POINT(1 1)", "<http://www.w3.org/2001/XMLSchema#string>"),
     {{"p1 r2", "p3 r1"},
      {"p1 r1", "p2 r1", "p2 r2", "p3 r2"},
      {"p3"},
      {"p1 r2", "p3 r1"}},
     1},
};

std::string local(const rdf::Term& term) {
  const std::string& v = term.value();
  return v.substr(v.rfind('/') + 1);
}

std::vector<std::string> rows(const Database& database, const std::string& query) {
  auto answer = answer_query(database, std::string(PREFIXES) + query, std::nullopt, Principal{}, Policy{});
  if (!answer) return {"error: " + answer.error().to_string()};
  const auto& select = std::get<QueryAnswer::Select>(answer->value);
  std::vector<std::string> out;
  for (std::size_t r = 0; r < select.rows->size(); ++r) {
    std::string row;
    for (std::size_t c = 0; c < select.rows->width(); ++c) {
      std::optional<rdf::Term> cell = select.rows->cell(r, c);
      row += (c ? " " : "") + (cell ? local(*cell) : std::string("-"));
    }
    out.push_back(std::move(row));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Validates, writes and removes the relation facts, and asks every question; the first
// difference from the expected answers is returned, "" when there is none.
std::string one_round(Database& database, const StoreCase& expected, const std::string& shapes) {
  auto validated = run_validate(database, shapes, "native");
  if (!validated) return "validation failed: " + validated.error().to_string();
  if (validated->outcome.violations != expected.violations)
    return "violations: " + std::to_string(validated->outcome.violations);
  auto inserted = run_update(database, std::string(PREFIXES) + INSIDE, std::nullopt, Principal{}, Policy{});
  if (!inserted) return "update failed: " + inserted.error().to_string();
  for (std::size_t q = 0; q < QUESTIONS.size(); ++q) {
    auto got = rows(database, QUESTIONS[q].query);
    if (got != expected.answers[q]) {
      std::string text = std::string(QUESTIONS[q].name) + ":";
      for (const auto& row : got) text += " [" + row + "]";
      return text;
    }
  }
  auto removed = run_update(database, std::string(PREFIXES) + "DELETE WHERE { ?f :inside ?r }",
                            std::nullopt, Principal{}, Policy{});
  if (!removed) return "delete failed: " + removed.error().to_string();
  return "";
}

TEST(GeometryThreads, TwoStoresValidateAndQueryAtOnce) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("quarn-geometry-threads-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string shapes = (folder / "shapes.ttl").string();
  std::ofstream(shapes) << SHAPES;

  std::vector<Database> databases;
  for (const StoreCase& c : STORES) {
    databases.push_back(Database::open_memory());
    auto loaded = run_update(databases.back(), std::string(PREFIXES) + "INSERT DATA { " + c.data + " }",
                             std::nullopt, Principal{}, Policy{});
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    // Alone first: the answers hold on one thread.
    ASSERT_EQ(one_round(databases.back(), c, shapes), "");
  }

  constexpr int ROUNDS = 30;
  std::vector<std::string> failures(std::size(STORES));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(STORES); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < ROUNDS && failures[i].empty(); ++round)
        failures[i] = one_round(databases[i], STORES[i], shapes);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i], "") << "store " << i;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quarn::engine
