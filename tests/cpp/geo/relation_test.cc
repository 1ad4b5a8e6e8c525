// The relation functions: a table of WKT pairs with the DE-9IM matrices of their point sets
// and the relations that hold, checked with and without the caches and prefilters, plus
// geof:relate and the argument rules.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geo/functions/library_table.h"
#include "geo/functions/relation_functions.h"
#include "geo/literals/geometry_literal.h"
#include "geo_test_terms.h"

namespace quarn::geo {
namespace {

using testing::geojson;
using testing::wkt;

struct PairCase {
  std::string a, b;
  std::string matrix;  // DE-9IM of A against B
  std::string holds;   // the relations that hold, blank-separated
  // Relations where GeoSPARQL 1.1's pattern answers otherwise than the dimension-free
  // Egenhofer/RCC8 tests would (documentation only; the pattern's answer is in `holds`).
  std::string standard_differs = "";
};

const std::string SQUARE3 = "POLYGON((0 0,3 0,3 3,0 3,0 0))";
const std::string SQUARE2 = "POLYGON((0 0,2 0,2 2,0 2,0 0))";
// A square with a line touching its edge at (1 0); two triangles whose edges cross at
// (2.6 0.4), which no double holds.
const std::string TOUCHING =
    "GEOMETRYCOLLECTION(POLYGON((0 0,2 0,2 2,0 2,0 0)),LINESTRING(0 -1,1 0,2 -1))";
const std::string CROSSING =
    "GEOMETRYCOLLECTION(POLYGON((0 0,3 0,0 3,0 0)),POLYGON((1 0,5 1,5 0,1 0)))";
// A square ring crossed by a line at (0 4/3) and (4 8/3), which no double holds; the line's
// ends are the boundary, the ring's closing point (0 0) lies inside. A line and a line
// ending inside it at (1 0), a boundary point.
const std::string RING_AND_LINE = "MULTILINESTRING((0 0,4 0,4 4,0 4,0 0),(-1 1,5 3))";
const std::string LINE_AND_RING = "MULTILINESTRING((-1 1,5 3),(0 0,4 0,4 4,0 4,0 0))";
const std::string T_JUNCTION = "MULTILINESTRING((0 0,2 0),(1 0,1 1))";
const std::string TWO_POLYGONS = "MULTIPOLYGON(((0 0,4 0,4 4,0 4,0 0)),((5 1,8 2,6 5,5 1)))";
// The same ring and line as one collection, and as one line running round the ring and on
// along the line; lines overlapping in a collection (merged: only (0 0) and (3 0) end them)
// with a point on them and one apart.
const std::string RING_AND_LINE_COLLECTION =
    "GEOMETRYCOLLECTION(LINESTRING(0 0,4 0,4 4,0 4,0 0),LINESTRING(-1 1,5 3))";
const std::string RING_THEN_LINE = "LINESTRING(0 0,4 0,4 4,0 4,0 0,-1 1,5 3)";
const std::string OVERLAPPING_LINES =
    "GEOMETRYCOLLECTION(LINESTRING(0 0,2 0),LINESTRING(1 0,3 0),POINT(1 0),POINT(5 5))";
// Three segments crossing one another at (1 1) on the square's edge (GEOS 3.11 finds part of
// them running along the edge).
const std::string SQUARE_FROM_1_0 = "POLYGON((1 0,4 0,4 3,1 3,1 0))";

const std::vector<PairCase>& pair_cases() {
  static const std::vector<PairCase> cases = {
      {"POLYGON((1 1,2 1,2 2,1 2,1 1))", SQUARE3, "2FF1FF212",
       "sfIntersects sfWithin ehInside rcc8ntpp", "ehCoveredBy"},
      {SQUARE3, "POLYGON((1 1,2 1,2 2,1 2,1 1))", "212FF1FF2",
       "sfIntersects sfContains ehContains rcc8ntppi", "ehCovers"},
      {"POLYGON((0 0,1 0,1 1,0 1,0 0))", SQUARE3, "2FF11F212",
       "sfIntersects sfWithin ehCoveredBy rcc8tpp", "ehInside"},
      {SQUARE3, "POLYGON((0 0,1 0,1 1,0 1,0 0))", "212F11FF2",
       "sfIntersects sfContains ehCovers rcc8tppi", "ehContains"},
      {SQUARE3, "POLYGON((3 3,0 3,0 0,3 0,3 3))", "2FFF1FFF2",
       "sfEquals ehEquals rcc8eq sfIntersects sfWithin sfContains", "ehCovers ehCoveredBy"},
      {SQUARE2, "POLYGON((1 1,3 1,3 3,1 3,1 1))", "212101212",
       "sfIntersects sfOverlaps ehOverlap rcc8po"},
      {"POLYGON((0 0,1 0,1 1,0 1,0 0))", "POLYGON((1 0,2 0,2 1,1 1,1 0))", "FF2F11212",
       "sfIntersects sfTouches ehMeet rcc8ec"},
      {"POLYGON((0 0,1 0,1 1,0 1,0 0))", "POLYGON((1 1,2 1,2 2,1 2,1 1))", "FF2F01212",
       "sfIntersects sfTouches ehMeet rcc8ec"},
      {"POLYGON((0 0,1 0,1 1,0 1,0 0))", "POLYGON((5 5,6 5,6 6,5 6,5 5))", "FF2FF1212",
       "sfDisjoint ehDisjoint rcc8dc"},
      // points against a polygon
      {"POINT(1 0)", SQUARE2, "F0FFFF212", "sfIntersects sfTouches ehMeet",
       "rcc8ec ehCoveredBy rcc8ntpp"},
      {"POINT(1 1)", SQUARE2, "0FFFFF212", "sfIntersects sfWithin ehInside",
       "ehCoveredBy rcc8ntpp"},
      {SQUARE2, "POINT(1 1)", "0F2FF1FF2", "sfIntersects sfContains ehContains",
       "ehCovers rcc8ntppi"},
      {"POINT(5 5)", SQUARE2, "FF0FFF212", "sfDisjoint ehDisjoint", "rcc8dc"},
      // points and lines
      {"POINT(1 1)", "POINT(1 1)", "0FFFFFFF2",
       "sfEquals ehEquals rcc8eq sfIntersects sfWithin sfContains"},
      {"MULTIPOINT((0 0),(1 1))", "MULTIPOINT((1 1),(2 2))", "0F0FFF0F2",
       "sfIntersects sfOverlaps ehOverlap"},
      {"POINT(0 0)", "LINESTRING(0 0,2 0)", "F0FFFF102", "sfIntersects sfTouches ehMeet"},
      {"POINT(1 0)", "LINESTRING(0 0,2 0)", "0FFFFF102", "sfIntersects sfWithin ehInside"},
      {"LINESTRING(0 0,2 2)", "LINESTRING(0 2,2 0)", "0F1FF0102",
       "sfIntersects sfCrosses ehOverlap"},
      {"LINESTRING(0 0,2 0)", "LINESTRING(1 0,3 0)", "1010F0102",
       "sfIntersects sfOverlaps ehOverlap"},
      {"LINESTRING(0 0,1 0)", "LINESTRING(1 0,2 0)", "FF1F00102",
       "sfIntersects sfTouches ehMeet rcc8ec"},
      {"LINESTRING(0 0,2 0)", "LINESTRING(0 0,1 0)", "101F00FF2",
       "sfIntersects sfContains ehCovers rcc8tppi"},
      {"LINESTRING(1 1,2 2)", SQUARE3, "1FF0FF212",
       "sfIntersects sfWithin ehInside rcc8ntpp", "ehCoveredBy"},
      {"LINESTRING(-1 1,4 1)", SQUARE3, "101FF0212", "sfIntersects sfCrosses ehOverlap"},
      {"LINESTRING(0 0,3 0)", SQUARE3, "F1FF0F212", "sfIntersects sfTouches ehMeet",
       "ehCoveredBy rcc8ec"},
      // empties
      {"POINT EMPTY", "POINT EMPTY", "FFFFFFFF2",
       "sfEquals ehEquals rcc8eq sfDisjoint ehDisjoint", "rcc8dc"},
      {"POINT EMPTY", "POINT(1 1)", "FFFFFF0F2", "sfDisjoint ehDisjoint"},
      {"POLYGON EMPTY", SQUARE2, "FFFFFF212", "sfDisjoint ehDisjoint"},
      // shapes GEOS cannot hold as written: a one-coordinate line is a point, a polygon
      // whose closed ring has three coordinates is that ring as a line
      {"LINESTRING(1 1)", SQUARE2, "0FFFFF212", "sfIntersects sfWithin ehInside"},
      {"POLYGON((1 1,2 2,1 1))", SQUARE3, "1FFFFF212", "sfIntersects sfWithin ehInside"},
      // collections
      {"GEOMETRYCOLLECTION(POINT(1 1))", SQUARE2, "0FFFFF212",
       "sfIntersects sfWithin ehInside"},
      {"GEOMETRYCOLLECTION(POINT(1 1),POLYGON((5 5,6 5,6 6,5 6,5 5)))", SQUARE2, "0F2FF1212",
       "sfIntersects sfOverlaps ehOverlap"},
      // a line touching a member polygon's edge at one point, which is then boundary only
      {TOUCHING, TOUCHING, "2FFF1FFF2",
       "sfEquals ehEquals rcc8eq sfIntersects sfWithin sfContains", "ehCovers ehCoveredBy"},
      {"POINT(1 0)", TOUCHING, "F0FFFF212", "sfIntersects sfTouches ehMeet",
       "rcc8ec ehCoveredBy rcc8ntpp"},
      // vertices exactly on a member's edge next to a crossing the merge rounds
      {"POINT(1 2)", CROSSING, "F0FFFF212", "sfIntersects sfTouches ehMeet",
       "rcc8ec ehCoveredBy rcc8ntpp"},
      {"LINESTRING(3 3,2 1,4 2)", CROSSING, "F01FF0212", "sfIntersects sfTouches ehMeet"},
      // a multi-curve holds each of its members, whatever their crossings
      {"LINESTRING(-1 1,5 3)", RING_AND_LINE, "1FFF0F1F2", "sfIntersects sfWithin ehCoveredBy"},
      {"LINESTRING(-1 1,5 3)", LINE_AND_RING, "1FFF0F1F2", "sfIntersects sfWithin ehCoveredBy"},
      {RING_AND_LINE, "LINESTRING(-1 1,5 3)", "1F1F0FFF2", "sfIntersects sfContains ehCovers"},
      {"LINESTRING(0 0,4 0,4 4,0 4,0 0)", RING_AND_LINE, "1FFFFF102",
       "sfIntersects sfWithin ehInside"},
      {RING_AND_LINE, LINE_AND_RING, "1FFF0FFF2",
       "sfEquals ehEquals rcc8eq sfIntersects sfWithin sfContains"},
      // part of a member, and a line crossing both members
      {"LINESTRING(-1 1,2 2)", RING_AND_LINE, "1FF00F102",
       "sfIntersects sfWithin ehCoveredBy rcc8tpp"},
      {"LINESTRING(0 -1,4 5)", RING_AND_LINE, "0F1FF0102", "sfIntersects sfCrosses ehOverlap"},
      {"POINT(-1 1)", RING_AND_LINE, "F0FFFF102", "sfIntersects sfTouches ehMeet"},
      {"POINT(0 0)", RING_AND_LINE, "0FFFFF102", "sfIntersects sfWithin ehInside"},
      // the end of one member inside another is a boundary point (mod-2 rule)
      {"LINESTRING(1 0,1 5)", T_JUNCTION, "101F00102", "sfIntersects sfOverlaps ehOverlap"},
      {"POINT(1 0)", T_JUNCTION, "F0FFFF102", "sfIntersects sfTouches ehMeet"},
      // the members of a multipolygon and a multipoint
      {"POLYGON((0 0,4 0,4 4,0 4,0 0))", TWO_POLYGONS, "2FFF1F212",
       "sfIntersects sfWithin ehCoveredBy"},
      {"POLYGON((5 1,8 2,6 5,5 1))", TWO_POLYGONS, "2FFF1F212",
       "sfIntersects sfWithin ehCoveredBy"},
      {"POINT(1 1)", "MULTIPOINT((1 1),(2 2))", "0FFFFF0F2", "sfIntersects sfWithin ehInside"},
      // a collection of lines, and a line crossing itself, hold their parts alike
      {"LINESTRING(-1 1,5 3)", RING_AND_LINE_COLLECTION, "1FFF0F1F2",
       "sfIntersects sfWithin ehCoveredBy"},
      {RING_AND_LINE_COLLECTION, RING_AND_LINE, "1FFF0FFF2",
       "sfEquals ehEquals rcc8eq sfIntersects sfWithin sfContains"},
      {"LINESTRING(-1 1,5 3)", RING_THEN_LINE, "1FF00F102",
       "sfIntersects sfWithin ehCoveredBy rcc8tpp"},
      {"POINT(0 0)", RING_THEN_LINE, "F0FFFF102", "sfIntersects sfTouches ehMeet"},
      {"POINT(1 0)", OVERLAPPING_LINES, "0FFFFF102", "sfIntersects sfWithin ehInside"},
      {"LINESTRING(0 0,3 0)", OVERLAPPING_LINES, "1FFF0F0F2", "sfIntersects sfWithin ehCoveredBy"},
      {"LINESTRING(0 0,3 0)", "MULTILINESTRING((0 0,2 0),(1 0,3 0))", "10FF0FFF2",
       "sfEquals ehEquals rcc8eq sfIntersects sfWithin sfContains"},
      {"MULTILINESTRING((0 0,2 2),(2 2,2 0),(2 0,-1 3))", SQUARE_FROM_1_0, "101FF0212",
       "sfIntersects sfCrosses ehOverlap"},
      {"LINESTRING(0 0,2 2,2 0,-1 3)", SQUARE_FROM_1_0, "101FF0212",
       "sfIntersects sfCrosses ehOverlap"},
  };
  return cases;
}

std::set<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> out;
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

class RelationTable : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { GeometryCache::set_enabled(GetParam()); }
  void TearDown() override { GeometryCache::set_enabled(true); }
};

TEST_P(RelationTable, MatricesAndRelations) {
  GeometryCache cache;
  const rdf::Term any_match = rdf::Term::literal("*********");
  for (const auto& c : pair_cases()) {
    SCOPED_TRACE(c.a + " / " + c.b);
    std::vector<rdf::Term> args = {wkt(c.a), wkt(c.b)};
    // The matrix GEOS computes: relate with it as the pattern holds.
    args.push_back(rdf::Term::literal(c.matrix));
    EXPECT_EQ(geof_relate(cache, args), boolean_literal(true));
    args.pop_back();
    const std::set<std::string> holds = words(c.holds);
    for (const auto& w : holds)
      EXPECT_TRUE(relation_in_namespace("x" + w, "x").has_value()) << "bad table entry " << w;
    for (std::size_t i = 0; i < RELATION_NAMES.size(); ++i) {
      std::string name(RELATION_NAMES[i]);
      EXPECT_EQ(relation_function(cache, static_cast<Relation>(i), args),
                boolean_literal(holds.contains(name)))
          << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CachedAndUncached, RelationTable, ::testing::Bool());

TEST(Relations, ReportsTheMatrix) {
  // Each table matrix, checked entry by entry, so a wrong row in the table shows itself.
  GeosContext context;
  for (const auto& c : pair_cases()) {
    auto a = to_geos(context, *read_geometry_literal(wkt(c.a)));
    auto b = to_geos(context, *read_geometry_literal(wkt(c.b)));
    auto m = relate(context, a.get(), b.get());
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->text(), c.matrix) << c.a << " / " << c.b;
  }
}

TEST(Relations, RelatePatterns) {
  GeometryCache cache;
  const rdf::Term a = wkt("POINT(1 1)"), b = wkt(SQUARE2);  // 0FFFFF212
  struct Case {
    rdf::Term pattern;
    std::optional<bool> answer;
  };
  const std::vector<Case> cases = {
      {rdf::Term::literal("T*F**F***"), true},
      {rdf::Term::literal("t*f**f***"), true},
      {rdf::Term::literal("0FFFFF212"), true},
      {rdf::Term::literal("1FFFFF212"), false},
      {rdf::Term::lang_literal("T*F**F***", "en"), true},
      {rdf::Term::typed_literal("T*F**F***", "http://www.w3.org/2001/XMLSchema#string"), true},
      {rdf::Term::typed_literal("T*F**F***", "http://e/other"), true},
      {rdf::Term::iri("T*F**F***"), std::nullopt},
      {rdf::Term::literal("T*F**F**"), std::nullopt},
      {rdf::Term::literal("T*F**F****"), std::nullopt},
      {rdf::Term::literal("T*F**F**X"), std::nullopt},  // eight match, the ninth is invalid
      {rdf::Term::literal("F*F**F**X"), false},         // a mismatch comes first
      {rdf::Term::literal("T*F**F**\xC3\xA9"), std::nullopt},  // ten bytes
      {rdf::Term::literal(""), std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<rdf::Term> args = {a, b, c.pattern};
    auto got = geof_relate(cache, args);
    if (c.answer)
      EXPECT_EQ(got, boolean_literal(*c.answer)) << c.pattern.value();
    else
      EXPECT_EQ(got, std::nullopt) << c.pattern.value();
  }
}

// Unreadable or missing arguments give nothing; readable ones in any accepted spelling and
// either literal kind answer alike.
TEST(Relations, Arguments) {
  GeometryCache cache;
  const rdf::Term point = wkt("POINT(1 1)"), square = wkt(SQUARE2);
  struct Case {
    std::string name;
    std::vector<rdf::Term> args;
    std::optional<bool> within;
  };
  const std::vector<Case> cases = {
      {"plain", {point, square}, true},
      {"GeoJSON point", {geojson(R"({"type":"Point","coordinates":[1,1]})"), square}, true},
      {"URN prefix", {wkt("<urn:ogc:def:crs:OGC::CRS84> POINT(1 1)"), square}, true},
      {"one argument", {point}, std::nullopt},
      {"three arguments", {point, square, square}, std::nullopt},
      {"no arguments", {}, std::nullopt},
      {"unreadable first", {wkt("POINT(1)"), square}, std::nullopt},
      {"unreadable second", {point, wkt("POLYGON((")}, std::nullopt},
      {"plain string", {rdf::Term::literal("POINT(1 1)"), square}, std::nullopt},
      {"other CRS", {wkt("<http://www.opengis.net/def/crs/EPSG/0/4326> POINT(1 1)"), square},
       std::nullopt},
      {"infinite coordinate", {wkt("POINT(inf 1)"), square}, std::nullopt},
      {"NaN coordinate", {wkt("POINT(NaN 1)"), square}, std::nullopt},
  };
  for (bool enabled : {true, false}) {
    GeometryCache::set_enabled(enabled);
    for (const auto& c : cases) {
      auto got = relation_function(cache, Relation::SfWithin, c.args);
      if (c.within)
        EXPECT_EQ(got, boolean_literal(*c.within)) << c.name;
      else
        EXPECT_EQ(got, std::nullopt) << c.name;
    }
  }
  GeometryCache::set_enabled(true);
}

// Non-finite coordinates never pass the prefilter: a pair whose rectangles would look apart
// still takes the full path (which cannot answer for it).
TEST(Relations, NonFiniteEnvelopesTakeTheFullPath) {
  GeometryCache cache;
  std::vector<rdf::Term> args = {wkt("LINESTRING(100 100,inf 100)"), wkt(SQUARE2)};
  EXPECT_EQ(relation_function(cache, Relation::SfDisjoint, args), std::nullopt);
  EXPECT_EQ(relation_function(cache, Relation::SfWithin, args), std::nullopt);
}

// The library rows: each relation under its geof: IRI, in byte order, answering through the
// wrapper with its own cache and without one.
TEST(Relations, LibraryRows) {
  auto rows = library_table();
  ASSERT_EQ(rows.size(), 43u);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].text, rows[i].text);
  const std::string geof = "http://www.opengis.net/def/function/geosparql/";
  std::vector<rdf::Term> args = {wkt("POINT(1 0)"), wkt(SQUARE2)};  // F0FFFF212
  for (const auto& row : rows) {
    std::string name(row.text.substr(geof.size()));
    ASSERT_EQ(std::string(row.text), geof + name);
    std::optional<rdf::Term> expected;
    if (name == "relate") {
      args.push_back(rdf::Term::literal("F0FFFF212"));
      expected = boolean_literal(true);
    } else {
      auto relation = relation_in_namespace(std::string(row.text), geof);
      if (!relation) continue;  // not a relation
      bool holds = name == "sfIntersects" || name == "sfTouches" || name == "ehMeet";
      expected = boolean_literal(holds);
    }
    auto wrapped = library_wrapper(row.function);
    for (int call = 0; call < 2; ++call) EXPECT_EQ(wrapped(args), expected) << name;
    EXPECT_EQ(row.function(args), expected) << name;
    if (name == "relate") args.pop_back();
  }
}

}  // namespace
}  // namespace quarn::geo
