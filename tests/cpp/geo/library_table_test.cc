// The two geometry function tables as new_evaluator registers them: each IRI once per table,
// the library's in byte order, and engine rows replacing library rows only for the six
// functions the engine computes itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "functions/functions_table.h"
#include "geo/functions/library_table.h"

namespace quarn::geo {
namespace {

const std::string GEOF = "http://www.opengis.net/def/function/geosparql/";

std::vector<std::string> iris_of(std::span<const functions::FunctionEntry> table) {
  std::vector<std::string> iris;
  for (const functions::FunctionEntry& row : table) iris.emplace_back(row.text);
  return iris;
}

TEST(LibraryTable, EachIriOnceAndReplacementsOnlyWhereTheEngineComputesTheFunction) {
  std::vector<std::string> library = iris_of(library_table());
  std::vector<std::string> engine = iris_of(engine_table());
  ASSERT_FALSE(library.empty());
  ASSERT_FALSE(engine.empty());
  // The library's rows in strictly ascending byte order: each IRI once.
  for (std::size_t i = 1; i < library.size(); ++i) EXPECT_LT(library[i - 1], library[i]) << i;
  for (const std::string& iri : library) EXPECT_TRUE(iri.starts_with(GEOF)) << iri;
  std::set<std::string> engine_once(engine.begin(), engine.end());
  EXPECT_EQ(engine_once.size(), engine.size());

  std::set<std::string> replaced;
  for (const std::string& iri : engine)
    if (std::binary_search(library.begin(), library.end(), iri)) replaced.insert(iri);
  std::set<std::string> expected;
  for (const char* name : {"getSRID", "union", "intersection", "difference", "symDifference",
                           "distance"})
    expected.insert(GEOF + name);
  EXPECT_EQ(replaced, expected);

  // No fn:, afn: or spif: function shares an IRI with a geometry function.
  for (const functions::FunctionEntry& row : functions::functions_table()) {
    std::string iri(row.text);
    EXPECT_FALSE(std::binary_search(library.begin(), library.end(), iri)) << iri;
    EXPECT_FALSE(engine_once.contains(iri)) << iri;
  }
}

TEST(LibraryTable, GeosparqlFunctionsListsBothTablesOnceInByteOrder) {
  std::vector<std::string> listed = geosparql_functions();
  for (std::size_t i = 1; i < listed.size(); ++i) EXPECT_LT(listed[i - 1], listed[i]) << i;
  std::set<std::string> both;
  for (const std::string& iri : iris_of(library_table())) both.insert(iri);
  for (const std::string& iri : iris_of(engine_table())) both.insert(iri);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), both);
  EXPECT_EQ(listed.front(), "http://jena.apache.org/function/spatial#transform");
  EXPECT_EQ(listed.back(), "urn:quarn:function#transform");
}

}  // namespace
}  // namespace quarn::geo
