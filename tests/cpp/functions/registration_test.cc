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

sparql::CustomFunction marking_wrapper(ExtensionFunction f) {
  return [f](std::span<const rdf::Term> args) -> std::optional<rdf::Term> {
    return rdf::Term::literal("wrapped " + f(args)->value());
  };
}

// Geometry tables of the real tables' shape: library rows, and engine rows of which two
// replace library rows of the same IRI.
struct StandInTables {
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

std::string call(const sparql::EvaluatorConfig& config, const std::string& iri,
                 std::vector<rdf::Term> args = {}) {
  const sparql::CustomFunction* f = config.find_function(iri);
  if (!f) return "not registered";
  auto result = (*f)(args);
  return result ? result->value() : "none";
}

const std::string GEOF = "http://www.opengis.net/def/function/geosparql/";
const std::string FN = "http://www.w3.org/2005/xpath-functions#";

TEST(Registration, OrderAndReplacementsWithTheGeometryTables) {
  StandInTables stand_in;
  std::vector<Registration> list = registration_list(stand_in.tables());
  auto expanded = expand_functions_table();
  ASSERT_EQ(list.size(), stand_in.library.size() + stand_in.engine.size() + expanded.size());
  std::size_t at = 0;
  for (const FunctionEntry& row : stand_in.library) EXPECT_EQ(list[at++].iri, row.text);
  for (const FunctionEntry& row : stand_in.engine) EXPECT_EQ(list[at++].iri, row.text);
  for (const auto& [iri, function] : expanded) EXPECT_EQ(list[at++].iri, iri);

  // The library's rows go through its wrapper; an engine row of the same IRI replaces one.
  sparql::EvaluatorConfig config = configuration_with(stand_in.tables());
  for (const char* name : {"union", "distance", "buffer"})
    EXPECT_EQ(call(config, GEOF + name), "engine") << name;
  for (const char* name : {"area", "sfWithin"})
    EXPECT_EQ(call(config, GEOF + name), "wrapped library") << name;
  EXPECT_EQ(call(config, "urn:quarn:function#transform"), "engine");
  EXPECT_EQ(call(config, FN + "upper-case", {rdf::Term::literal("a")}), "A");

  // Without geometry tables only the functions table is registered.
  sparql::EvaluatorConfig bare = configuration_with({});
  EXPECT_EQ(registration_list({}).size(), expanded.size());
  EXPECT_EQ(call(bare, GEOF + "area"), "not registered");
}

TEST(Registration, KeysCompareAsExactBytes) {
  sparql::EvaluatorConfig config = configuration_with({});
  for (const std::string iri : {FN + "Upper-case", FN + "upper-case ", FN + "upper_case",
                                std::string("http://jena.apache.org/ARQ/function#upper-case"),
                                std::string("http://www.w3.org/2005/xpath-functions/upper-case"),
                                std::string("http://spinrdf.org/spif#uppercase")})
    EXPECT_EQ(config.find_function(iri), nullptr) << iri;
  EXPECT_NE(config.find_function("http://spinrdf.org/spif#upperCase"), nullptr);
}

TEST(Registration, FunctionsTableGroupsAndSharedRows) {
  auto expanded = expand_functions_table();
  ASSERT_EQ(expanded.size(), 49u);
  EXPECT_EQ(FN_NS.size(), 39u);
  EXPECT_EQ(AFN_NS.size(), 36u);
  EXPECT_EQ(SPIF_NS.size(), 24u);
  std::set<std::string> distinct;
  for (std::size_t row = 0; row < expanded.size(); ++row) {
    std::string_view ns = row < 26 ? FN_NS : row < 37 ? AFN_NS : SPIF_NS;
    EXPECT_TRUE(expanded[row].first.starts_with(ns)) << row;
    EXPECT_EQ(expanded[row].first.substr(ns.size()), functions_table[row].text);
    distinct.insert(expanded[row].first);
  }
  EXPECT_EQ(distinct.size(), expanded.size());
  auto function_of = [&](std::string_view local, std::string_view ns) {
    for (auto& [iri, f] : expanded)
      if (iri == std::string(ns) + std::string(local)) return f;
    return ExtensionFunction{};
  };
  EXPECT_EQ(function_of("upper-case", FN_NS), function_of("upperCase", SPIF_NS));
  EXPECT_EQ(function_of("lower-case", FN_NS), function_of("lowerCase", SPIF_NS));
  EXPECT_EQ(function_of("localname", AFN_NS), function_of("name", SPIF_NS));
  EXPECT_EQ(function_of("substr", AFN_NS), function_of("substring", AFN_NS));
  EXPECT_NE(function_of("substring", FN_NS), function_of("substring", AFN_NS));
}

}  // namespace
}  // namespace quarn::functions
