#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "functions/functions_table.h"
#include "functions/registration.h"

namespace quarn::functions {
namespace {

// Stand-ins for the geometry functions: each answers with a literal naming where it came from.
std::optional<rdf::Term> library_row(std::span<const rdf::Term>) { return rdf::Term::literal("library"); }
std::optional<rdf::Term> engine_row(std::span<const rdf::Term>) { return rdf::Term::literal("engine"); }

// Puts a mark in front of the answer, so a test can see that a row went through the wrapper. The
// result of f is used without a check, so f must return a value, as library_row does.
sparql::CustomFunction marking_wrapper(ExtensionFunction f) {
  return [f](std::span<const rdf::Term> args) -> std::optional<rdf::Term> {
    return rdf::Term::literal("wrapped " + f(args)->value());
  };
}

// Geometry tables of the real tables' shape: library rows, and engine rows of which two
// replace library rows of the same IRI.
struct StandInTables {
  // Four rows in each list. The union and distance IRIs stand in both, in different positions, so
  // a replacement has to go by IRI and not by place.
  std::vector<FunctionEntry> library, engine;
  StandInTables() {
    for (std::string_view iri : {"http://www.opengis.net/def/function/geosparql/area",
                                 "http://www.opengis.net/def/function/geosparql/distance",
                                 "http://www.opengis.net/def/function/geosparql/sfWithin",
                                 "http://www.opengis.net/def/function/geosparql/union"})
      library.push_back({iri, library_row});
    for (std::string_view iri : {"http://www.opengis.net/def/function/geosparql/buffer",
                                 "urn:quarn:function#transform",
                                 "http://www.opengis.net/def/function/geosparql/union",
                                 "http://www.opengis.net/def/function/geosparql/distance"})
      engine.push_back({iri, engine_row});
  }
  GeometryTables tables() const { return {library, marking_wrapper, engine}; }
};

// Folds the three outcomes into one string: a missing registration, a function that gives no
// value, and the text of the value. A failed comparison then shows which of them happened.
std::string call(const sparql::EvaluatorConfig& config, const std::string& iri,
                 std::vector<rdf::Term> args = {}) {
  const sparql::CustomFunction* f = config.find_function(iri);
  if (!f) return "not registered";
  auto result = (*f)(args);
  return result ? result->value() : "none";
}

const std::string GEOF = "http://www.opengis.net/def/function/geosparql/";
const std::string FN = "http://www.w3.org/2005/xpath-functions#";

// Order carries meaning in this list, because a later row replaces an earlier one of the same IRI.
// Library rows therefore have to come before engine rows.
TEST(Registration, OrderAndReplacementsWithTheGeometryTables) {
  StandInTables stand_in;
  std::vector<Registration> list = registration_list(stand_in.tables());
  std::span<const FunctionEntry> table = functions_table();
  // Replaced rows are still in the list, so the sizes simply add up. The check has to stop the
  // test on failure, since the loops below index the list without a bounds check.
  ASSERT_EQ(list.size(), stand_in.library.size() + stand_in.engine.size() + table.size());
  // One position runs through all three loops, so each row is checked at its exact place and not
  // just within its group.
  std::size_t at = 0;
  for (const FunctionEntry& row : stand_in.library) EXPECT_EQ(list[at++].iri, row.text);
  for (const FunctionEntry& row : stand_in.engine) EXPECT_EQ(list[at++].iri, row.text);
  for (const FunctionEntry& row : table) EXPECT_EQ(list[at++].iri, row.text);

  // The library's rows go through its wrapper; an engine row of the same IRI replaces one.
  sparql::EvaluatorConfig config = configuration_with(stand_in.tables());
  // union and distance have a library row too and show the replacement; buffer has an engine row
  // alone. The answer has no "wrapped" in it, so engine rows do not pass through the wrapper.
  for (const char* name : {"union", "distance", "buffer"})
    EXPECT_EQ(call(config, GEOF + name), "engine") << name;
  for (const char* name : {"area", "sfWithin"})
    EXPECT_EQ(call(config, GEOF + name), "wrapped library") << name;
  EXPECT_EQ(call(config, "urn:quarn:function#transform"), "engine");
  // A row of the real table, called with a real argument, still works beside the geometry rows.
  EXPECT_EQ(call(config, FN + "upper-case", {rdf::Term::literal("a")}), "A");

  // Without geometry tables only the functions table is registered.
  sparql::EvaluatorConfig bare = configuration_with({});
  EXPECT_EQ(registration_list({}).size(), table.size());
  EXPECT_EQ(call(bare, GEOF + "area"), "not registered");
}

// Each refused key is a near miss of a registered one: a capital letter, a trailing space, an
// underscore, another namespace, a slash for the hash, a lower-case c. The last line finds the
// correctly spelled spif: key, so the refusals do not come from an empty configuration.
TEST(Registration, KeysCompareAsExactBytes) {
  sparql::EvaluatorConfig config = configuration_with({});
  for (const std::string& iri : {FN + "Upper-case", FN + "upper-case ", FN + "upper_case",
                                std::string("http://jena.apache.org/ARQ/function#upper-case"),
                                std::string("http://www.w3.org/2005/xpath-functions/upper-case"),
                                std::string("http://spinrdf.org/spif#uppercase")})
    EXPECT_EQ(config.find_function(iri), nullptr) << iri;
  EXPECT_NE(config.find_function("http://spinrdf.org/spif#upperCase"), nullptr);
}

// Each IRI once, every one under fn:, afn: or spif:, and a function under two IRIs only in
// the four pairs the table's header names.
TEST(Registration, FunctionsTableEachIriOnceAndSharedFunctionsOnlyAsDocumented) {
  const std::string AFN = "http://jena.apache.org/ARQ/function#";
  const std::string SPIF = "http://spinrdf.org/spif#";
  std::span<const FunctionEntry> table = functions_table();
  ASSERT_FALSE(table.empty());
  std::set<std::string_view> distinct;
  // Groups the IRIs by function pointer, so two rows that name the same function meet in one set.
  std::map<ExtensionFunction, std::set<std::string>> iris_of;
  for (const FunctionEntry& row : table) {
    EXPECT_TRUE(distinct.insert(row.text).second) << row.text;
    EXPECT_TRUE(row.text.starts_with(FN) || row.text.starts_with(AFN) || row.text.starts_with(SPIF))
        << row.text;
    EXPECT_NE(row.function, nullptr) << row.text;
    iris_of[row.function].emplace(row.text);
  }
  // Sets of sets leave row order out of the comparison. An unexpected shared function and a
  // missing pair both fail it.
  std::set<std::set<std::string>> shared;
  for (auto& [function, iris] : iris_of)
    if (iris.size() > 1) shared.insert(iris);
  EXPECT_EQ(shared, (std::set<std::set<std::string>>{{FN + "upper-case", SPIF + "upperCase"},
                                                     {FN + "lower-case", SPIF + "lowerCase"},
                                                     {AFN + "localname", SPIF + "name"},
                                                     {AFN + "substr", AFN + "substring"}}));
}

}  // namespace
}  // namespace quarn::functions
