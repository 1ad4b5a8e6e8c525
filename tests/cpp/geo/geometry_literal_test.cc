// Geometry literals: the WKT and GeoJSON readers and writers, number forms, units, and
// hostile input (deep nesting, huge coordinate lists, malformed numbers).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geo/geos/envelope.h"
#include "geo/geos/geos_context.h"
#include "geo/literals/geojson_reader.h"
#include "geo/literals/geojson_writer.h"
#include "geo/literals/geometry_literal.h"
#include "geo/literals/number_text.h"
#include "geo/literals/wkt_reader.h"
#include "geo/literals/wkt_writer.h"
#include "geo_test_terms.h"

namespace quarn::geo {
namespace {

using testing::geojson;
using testing::wkt;

// Pins down which geometry literals the readers accept and the exact text the writers produce.
// wkt_of and json_of read a term and write it back in one format, so a table can state its
// expectations as plain strings. The main table also feeds the written text back in and expects
// the same text again. Further tables cover number forms, unit factors and very large or deep
// input. The nesting limit is tested from two sides, through literal text and through Geometry
// values built in memory.
const std::string PREFIX = "<http://www.opengis.net/def/crs/OGC/1.3/CRS84> ";

// The literal as WKT written back (without the CRS84 prefix), or "none".
std::string wkt_of(const rdf::Term& term) {
  auto g = read_geometry_literal(term);
  if (!g) return "none";
  // The second argument picks the format: false for WKT, true for GeoJSON.
  auto out = write_geometry_literal(*g, false);
  // A separate word from "none", so a writer that refuses a value cannot pass for a reader that
  // refused the literal.
  if (!out) return "unwritable";
  // Checked here rather than in the tables, so each row that reads also confirms the datatype and
  // the prefix that the next line cuts off.
  EXPECT_EQ(out->datatype(), WKT_LITERAL);
  EXPECT_TRUE(out->value().starts_with(PREFIX)) << out->value();
  return out->value().substr(PREFIX.size());
}

// The GeoJSON counterpart of wkt_of. There is no prefix to remove, because the GeoJSON text names
// no reference system.
std::string json_of(const rdf::Term& term) {
  auto g = read_geometry_literal(term);
  if (!g) return "none";
  auto out = write_geometry_literal(*g, true);
  if (!out) return "unwritable";
  EXPECT_EQ(out->datatype(), GEOJSON_LITERAL);
  return out->value();
}

struct LiteralCase {
  rdf::Term literal;
  std::string wkt;   // written back as WKT, or "none"
  std::string json;  // written back as GeoJSON ("" when the case does not show it)
};

// Reading, writing both ways, and reading the written text back to the same text.
TEST(GeometryLiteral, ReadsWritesAndRoundTrips) {
  // The UTF-8 bytes of a no-break space. The rows place it at both ends of a literal, where it
  // must be trimmed like a blank or a tab.
  const std::string NBSP = "\xC2\xA0";
  // This reader takes CRS84 alone: a literal in EPSG:4326 is none here, although the engine's
  // argument reader converts it. Z and M values are dropped. POINT EMPTY comes back as MULTIPOINT
  // EMPTY, which then stays as it is. Empty members are kept in a MULTILINESTRING or MULTIPOLYGON
  // but make a MULTIPOINT unreadable. A number too large for a double, such as 1e400, reads as
  // infinity, and 1e-400 reads as 0. A null geometry is skipped inside a FeatureCollection, but a
  // single Feature with one gives none.
  const std::vector<LiteralCase> cases = {
      // prefixes and white space
      {wkt("POINT(1 2)"), "POINT(1 2)", R"({"type":"Point","coordinates":[1.0,2.0]})"},
      {wkt(PREFIX + "POINT(1 2)"), "POINT(1 2)", ""},
      {wkt("<http://www.opengis.net/def/crs/OGC/1.3/CRS84>POINT(1 2)"), "POINT(1 2)", ""},
      {wkt(" \t" + NBSP + "POINT(1 2)\n" + NBSP), "POINT(1 2)", ""},
      {wkt("<urn:ogc:def:crs:OGC::CRS84> POINT(1 2)"), "POINT(1 2)", ""},
      {wkt("<urn:ogc:def:crs:OGC:1.3:CRS84>POINT(1 2)"), "POINT(1 2)", ""},
      {wkt("<http://www.opengis.net/def/crs/EPSG/0/4326> POINT(1 2)"), "none", ""},
      {wkt("<http://www.opengis.net/def/crs/OGC/1.3/CRS84 POINT(1 2)"), "none", ""},
      {wkt(""), "none", ""},
      {wkt(" " + NBSP), "none", ""},
      // keywords, markers, EMPTY
      {wkt("point(1.50 2)"), "POINT(1.5 2)", R"({"type":"Point","coordinates":[1.5,2.0]})"},
      {wkt("POINT Z (1 2 3)"), "POINT(1 2)", ""},
      {wkt("POINTZ(1 2 3)"), "POINT(1 2)", ""},
      {wkt("PointZM (1 2 3 4)"), "POINT(1 2)", ""},
      {wkt("POINT M(1 2 4)"), "POINT(1 2)", ""},
      {wkt("P\xC3\x96INT(1 2)"), "none", ""},
      {wkt("CIRCLE(1 2)"), "none", ""},
      {wkt("POINT EMPTY"), "MULTIPOINT EMPTY", R"({"type":"MultiPoint","coordinates":[]})"},
      {wkt("POINT Z EMPTY"), "MULTIPOINT EMPTY", ""},
      {wkt("LINESTRING EMPTY"), "LINESTRING EMPTY", R"({"type":"LineString","coordinates":[]})"},
      {wkt("POLYGON EMPTY"), "POLYGON EMPTY", R"({"type":"Polygon","coordinates":[[]]})"},
      {wkt("MULTIPOLYGON EMPTY"), "MULTIPOLYGON EMPTY", ""},
      {wkt("GEOMETRYCOLLECTION EMPTY"), "GEOMETRYCOLLECTION EMPTY",
       R"({"type":"GeometryCollection","geometries":[]})"},
      // kinds
      {wkt("LINESTRING (0 0, 1 1)"), "LINESTRING(0 0,1 1)", ""},
      {wkt("POLYGON((0 0,1 0,1 1,0 0))"), "POLYGON((0 0,1 0,1 1,0 0))",
       R"({"type":"Polygon","coordinates":[[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]]})"},
      {wkt("POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"),
       "POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))", ""},
      // a ring that does not end where it starts is no linear ring: the literal is ill-formed
      {wkt("POLYGON((0 0,1 0,1 1))"), "none", ""},
      {wkt("POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2))"), "none", ""},
      {wkt("POLYGON((0 0,1 0,1 1,NaN NaN))"), "none", ""},
      {wkt("MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6)))"), "none", ""},
      {wkt("GEOMETRYCOLLECTION(POINT(1 2),POLYGON((0 0,1 0,1 1)))"), "none", ""},
      {wkt("POLYGON((0 0,4 0,4 4,0 0),EMPTY)"), "POLYGON((0 0,4 0,4 4,0 0),EMPTY)", ""},
      {wkt("MULTIPOINT(1 2,3 4)"), "MULTIPOINT((1 2),(3 4))",
       R"({"type":"MultiPoint","coordinates":[[1.0,2.0],[3.0,4.0]]})"},
      {wkt("MULTIPOINT((1 2),3 4)"), "MULTIPOINT((1 2),(3 4))", ""},
      {wkt("MULTIPOINT(EMPTY,(1 2))"), "none", ""},
      {wkt("MULTIPOINT((1 2),EMPTY)"), "none", ""},
      {wkt("MULTILINESTRING(EMPTY,(0 0,1 1))"), "MULTILINESTRING(EMPTY,(0 0,1 1))",
       R"({"type":"MultiLineString","coordinates":[[],[[0.0,0.0],[1.0,1.0]]]})"},
      {wkt("MULTIPOLYGON(EMPTY,((0 0,1 0,1 1,0 0)))"),
       "MULTIPOLYGON(EMPTY,((0 0,1 0,1 1,0 0)))", ""},
      {wkt("GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(LINESTRING(0 0,1 1)))"),
       "GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(LINESTRING(0 0,1 1)))",
       R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1.0,2.0]},)"
       R"({"type":"GeometryCollection","geometries":[{"type":"LineString","coordinates":)"
       R"([[0.0,0.0],[1.0,1.0]]}]}]})"},
      // numbers: shortest digits, positional, specials
      {wkt("POINT(1e21 1e-7)"), "POINT(1000000000000000000000 0.0000001)",
       R"({"type":"Point","coordinates":[1e+21,1e-7]})"},
      {wkt("POINT(-0 0.25)"), "POINT(-0 0.25)", R"({"type":"Point","coordinates":[-0.0,0.25]})"},
      {wkt("POINT(1e16 0.00001)"), "POINT(10000000000000000 0.00001)",
       R"({"type":"Point","coordinates":[1e+16,0.00001]})"},
      {wkt("POINT(.5 5.)"), "POINT(0.5 5)", ""},
      {wkt("POINT(+3 -2E2)"), "POINT(3 -200)", ""},
      {wkt("POINT(1e400 -1e400)"), "POINT(inf -inf)", R"({"type":"Point","coordinates":[null,null]})"},
      {wkt("POINT(-INF NaN)"), "POINT(-inf NaN)", ""},
      {wkt("POINT(1e-400 2)"), "POINT(0 2)", ""},
      // malformed text
      {wkt("POINT(1)"), "none", ""},
      {wkt("POINT(1 2 3 4 5)"), "none", ""},
      {wkt("POINT(1 2"), "none", ""},
      {wkt("POINT(1 2) x"), "none", ""},
      {wkt("POINT(1..2 3)"), "none", ""},
      {wkt("POINT(1e 2)"), "none", ""},
      {wkt("POINT(--1 2)"), "none", ""},
      {wkt("POINT(0x10 2)"), "none", ""},
      {wkt("POINT(. 2)"), "none", ""},
      {wkt("POINT(1,2)"), "none", ""},
      {wkt("POINT(1-2)"), "none", ""},
      {wkt("POINT(1 2e)"), "none", ""},
      {wkt("POINT(1 2x)"), "none", ""},
      {wkt("POINT(1 2)\xFF"), "none", ""},
      {wkt("LINESTRING()"), "none", ""},
      {wkt("POLYGON(())"), "none", ""},
      // GeoJSON
      {geojson(R"( {"type":"Point","coordinates":[1.5,2]} )"), "POINT(1.5 2)", ""},
      {geojson(R"({"type":"Point","coordinates":[1,2,3],"bbox":[0,0,1,1]})"), "POINT(1 2)", ""},
      {geojson(R"({"type":"Point","coordinates":[1]})"), "none", ""},
      {geojson(R"({"type":"Point","coordinates":[1,"2"]})"), "none", ""},
      {geojson(R"({"type":"Point"})"), "none", ""},
      {geojson(R"({"type":"Circle","coordinates":[1,2]})"), "none", ""},
      {geojson(R"([1,2])"), "none", ""},
      {geojson("not json"), "none", ""},
      {geojson("  "), "none", ""},
      {geojson(R"({"type":"Polygon","coordinates":[]})"), "POLYGON EMPTY",
       R"({"type":"Polygon","coordinates":[[]]})"},
      {geojson(R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})"),
       "POLYGON((0 0,1 0,1 1,0 0))", ""},
      {geojson(R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})"), "none", ""},
      {geojson(R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1]]]]})"), "none", ""},
      {geojson(R"({"type":"MultiLineString","coordinates":[[]]})"), "MULTILINESTRING(EMPTY)",
       R"({"type":"MultiLineString","coordinates":[[]]})"},
      {geojson(R"({"type":"MultiPoint","coordinates":[]})"), "MULTIPOINT EMPTY", ""},
      {geojson(R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,2]}})"),
       "POINT(1 2)", R"({"type":"Point","coordinates":[1.0,2.0]})"},
      {geojson(R"({"type":"Feature","geometry":null})"), "none", ""},
      {geojson(R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":null},)"
               R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]}}]})"),
       "GEOMETRYCOLLECTION(POINT(1 2))", ""},
      {geojson(R"({"type":"FeatureCollection","features":[]})"), "GEOMETRYCOLLECTION EMPTY", ""},
      {geojson(R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Circle"}}]})"),
       "none", ""},
      // other terms
      {rdf::Term::literal("POINT(1 2)"), "none", ""},
      {rdf::Term::lang_literal("POINT(1 2)", "en"), "none", ""},
      {rdf::Term::iri("http://e/POINT"), "none", ""},
  };
  for (const auto& c : cases) {
    // Adds the literal's text to failure messages, since the rows have no names and the helpers
    // contain checks of their own.
    SCOPED_TRACE(c.literal.value());
    std::string written = wkt_of(c.literal);
    EXPECT_EQ(written, c.wkt);
    // An empty string marks a row that shows no GeoJSON text. Such a row still has its GeoJSON
    // form written and read back below.
    if (!c.json.empty()) {
      EXPECT_EQ(json_of(c.literal), c.json);
    }
    // A refused literal has no written form to read back, so the row is finished once the
    // comparisons above are done.
    if (written == "none") continue;
    // The written forms read back to the same geometry.
    EXPECT_EQ(wkt_of(wkt(PREFIX + written)), written);
    std::string json = json_of(c.literal);
    // Infinite and NaN coordinates are all written as null, so the text no longer says which value
    // it was and cannot lead back to the same WKT. POINT(1e400 -1e400), for example, is written
    // with [null,null].
    if (json.find("null") == std::string::npos) {
      EXPECT_EQ(wkt_of(geojson(json)), written);
    }
  }
}

// Sets the two number writers side by side, since they share the shortest digits that identify a
// double but differ in layout.
TEST(GeometryLiteral, NumberForms) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::string wkt;
    std::string json;
  };
  // WKT numbers are positional at any size: 5e-324 becomes 323 zeros after the point and then a 5.
  // JSON switches to an exponent from 1e16 upwards and below 1e-5; 9999999999999998, the double
  // just under 1e16, is still written out, and so is 0.00001, while 1e-6 is not. JSON also marks
  // whole values with .0. For 1e23 the zeros are padding after the shortest digit, not the exact
  // digits of the stored double. Negative zero keeps its sign in both formats.
  const std::vector<Case> cases = {
      {0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {30, "30", "30.0"},
      {0.1, "0.1", "0.1"},
      {1e23, "1" + std::string(23, '0'), "1e+23"},
      {1e16, "10000000000000000", "1e+16"},
      {9999999999999998, "9999999999999998", "9999999999999998.0"},
      {1e-5, "0.00001", "0.00001"},
      {1e-6, "0.000001", "1e-6"},
      {1.5e-7, "0.00000015", "1.5e-7"},
      {-2.5e300, "-25" + std::string(299, '0'), "-2.5e+300"},
      {5e-324, "0." + std::string(323, '0') + "5", "5e-324"},
      {inf, "inf", "null"},
      {-inf, "-inf", "null"},
      {std::nan(""), "NaN", "null"},
  };
  for (const auto& c : cases) {
    // Both functions append to the string they are given, so each case starts with fresh ones.
    std::string w, j;
    append_wkt_number(w, c.value);
    append_json_number(j, c.value);
    EXPECT_EQ(w, c.wkt) << c.value;
    EXPECT_EQ(j, c.json) << c.value;
  }
}

TEST(GeometryLiteral, Units) {
  const std::string uom = "http://www.opengis.net/def/uom/OGC/1.0/";
  const rdf::Term any_uri =
      rdf::Term::typed_literal(uom + "metre", "http://www.w3.org/2001/XMLSchema#anyURI");
  // Extracts the text of a unit from an IRI or an anyURI literal; a plain string or a blank node
  // gives nothing. The text itself is judged later, by the factor functions.
  EXPECT_EQ(unit_iri_text(any_uri), uom + "metre");
  EXPECT_EQ(unit_iri_text(rdf::Term::iri(uom + "metre")), uom + "metre");
  EXPECT_EQ(unit_iri_text(rdf::Term::literal(uom + "metre")), std::nullopt);
  EXPECT_EQ(unit_iri_text(rdf::Term::blank_node("b")), std::nullopt);

  struct Case {
    std::string local;
    // Multipliers to metres and to square metres. An absent value means that the unit does not
    // measure that quantity.
    std::optional<double> length, area;
  };
  // No name has both factors, which is what makes an area in metres fail instead of returning a
  // number. Square kilometres need 1000 * 1000 = 1e6, not 1000. Both spellings of metre are known,
  // but case matters, so Metre is refused. Angles have no factor here; the buffer function accepts
  // degrees all the same.
  const std::vector<Case> cases = {
      {"metre", 1.0, std::nullopt},        {"meter", 1.0, std::nullopt},
      {"kilometre", 1000.0, std::nullopt}, {"kilometer", 1000.0, std::nullopt},
      {"square_metre", std::nullopt, 1.0}, {"square_meter", std::nullopt, 1.0},
      {"square_kilometre", std::nullopt, 1e6}, {"square_kilometer", std::nullopt, 1e6},
      {"Metre", std::nullopt, std::nullopt}, {"degree", std::nullopt, std::nullopt},
      {"radian", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both functions see the same IRI, so each row also proves that the other quantity is refused.
    EXPECT_EQ(unit_factor(uom + c.local), c.length) << c.local;
    EXPECT_EQ(area_unit_factor(uom + c.local), c.area) << c.local;
  }
  // The whole IRI has to match; ending in a known unit name is not enough.
  EXPECT_EQ(unit_factor("http://example.org/metre"), std::nullopt);
}

// Reserves the final size first, so building inputs from 100,000 pieces does not reallocate along
// the way.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Puts a point inside the given number of collections; 2 gives
// GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2))). The point is one more level on top of that
// count.
std::string nested_wkt(std::size_t collections) {
  return repeat("GEOMETRYCOLLECTION(", collections) + "POINT(1 2)" + repeat(")", collections);
}

// The same shape as nested_wkt in GeoJSON, so the two readers can be held to the same limit.
std::string nested_geojson(std::size_t collections) {
  return repeat(R"({"type":"GeometryCollection","geometries":[)", collections) +
         R"({"type":"Point","coordinates":[1,2]})" + repeat("]}", collections);
}

// Hostile input gives nothing (or reads, where it is merely large), never a crash.
TEST(GeometryLiteral, HostileInput) {
  struct Case {
    std::string name;
    rdf::Term literal;
    bool reads;
  };
  // Builds one million coordinates whose x runs from 0 to 999999. Most of these are no valid
  // longitude, yet the literal reads, because this reader has no range test.
  std::string huge_line = "LINESTRING(";
  for (int i = 0; i < 1000000; ++i) huge_line += (i ? "," : "") + std::to_string(i) + " 1.5";
  huge_line += ")";
  // The limit falls between 63 and 64 collections in both formats. The inputs with 100,000 levels
  // would exhaust the stack of a reader that recursed before checking depth. Size alone is no
  // reason to refuse: a long coordinate list reads, and so do numbers with 10,000 digits, which
  // overflow to infinity as 1e400 does.
  const std::vector<Case> cases = {
      {"63 nested collections", wkt(nested_wkt(63)), true},
      {"64 nested collections", wkt(nested_wkt(64)), false},
      {"100,000 nested collections", wkt(nested_wkt(100000)), false},
      {"100,000 open parentheses", wkt("MULTIPOLYGON" + repeat("(", 100000)), false},
      {"63 nested GeoJSON collections", geojson(nested_geojson(63)), true},
      {"64 nested GeoJSON collections", geojson(nested_geojson(64)), false},
      {"100,000 nested GeoJSON collections", geojson(nested_geojson(100000)), false},
      {"100,000 nested JSON arrays", geojson(repeat("[", 100000) + repeat("]", 100000)), false},
      {"100,000 unclosed JSON arrays", geojson(R"({"type":"Point","coordinates":)" + repeat("[", 100000)), false},
      {"1,000,000 coordinates", wkt(huge_line), true},
      {"a 10,000-digit number", wkt("POINT(" + std::string(10000, '9') + " 1)"), true},
      {"a 10,000-digit exponent", wkt("POINT(1e" + std::string(10000, '9') + " 1)"), true},
      {"an unterminated string", geojson(R"({"type":"Point","coordinates":[1,2],"x":")"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = read_geometry_literal(c.literal);
    EXPECT_EQ(g.has_value(), c.reads);
    // Whatever a reader accepts must also be writable in both formats, so the writers may not have
    // a stricter nesting limit than the readers.
    if (g) {
      EXPECT_TRUE(write_geometry_literal(*g, false).has_value());
      EXPECT_TRUE(write_geometry_literal(*g, true).has_value());
    }
  }
}

// Writers and walks refuse a value nested deeper than the readers allow, rather than
// recursing without bound.
TEST(GeometryLiteral, WalksBoundNesting) {
  // Builds the value directly, without a reader, since a reader would already refuse the deeper
  // ones. Each round wraps the previous value in one more collection, leaving the point under that
  // many.
  auto nested = [](std::size_t collections) {
    Geometry g{Point{{1, 2}}};
    for (std::size_t i = 0; i < collections; ++i) g = Geometry{GeometryCollection{{g}}};
    return g;
  };
  // Declared outside the loop, so one context serves the conversions and outlives the geometries
  // made with it.
  GeosContext context;
  // 63 and 64 lie on either side of the limit that the literal tests show; 200 is well beyond it.
  for (std::size_t collections : {63u, 64u, 200u}) {
    SCOPED_TRACE(collections);
    Geometry g = nested(collections);
    // Strictly less, because the innermost point takes up a level too: 63 collections and a point
    // make 64.
    bool within = collections < MAX_GEOMETRY_NESTING;
    EXPECT_EQ(write_wkt(g).has_value(), within);
    EXPECT_EQ(write_geojson(g).has_value(), within);
    // Refusal looks different here: the envelope is still returned but marked as not finite, and
    // to_geos below gives a null pointer, while the writers return an empty optional.
    EXPECT_EQ(Envelope::of(g).finite, within);
    EXPECT_EQ(to_geos(context, g) != nullptr, within);
  }
}

// Kinds no reader makes are written through their polygon or as a line string.
TEST(GeometryLiteral, WritesLineRectAndTriangle) {
  struct Case {
    Geometry geometry;
    std::string wkt;
    std::string json;
  };
  // The rectangle's ring starts at the corner with the largest x and smallest y and runs
  // counter-clockwise, the same order as the envelope of a GeoJSON line in the function tests. The
  // triangle stores three corners, and the writer adds the first again to close the ring.
  const std::vector<Case> cases = {
      {Geometry{Line{{0, 0}, {1, 2}}}, "LINESTRING(0 0,1 2)",
       R"({"type":"LineString","coordinates":[[0.0,0.0],[1.0,2.0]]})"},
      {Geometry{Rect{{0, 0}, {2, 1}}}, "POLYGON((2 0,2 1,0 1,0 0,2 0))", ""},
      {Geometry{Triangle{{0, 0}, {1, 0}, {0, 1}}}, "POLYGON((0 0,1 0,0 1,0 0))",
       R"({"type":"Polygon","coordinates":[[[0.0,0.0],[1.0,0.0],[0.0,1.0],[0.0,0.0]]]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_wkt(c.geometry), c.wkt);
    // The rectangle row leaves its GeoJSON text empty, so only its WKT form is compared.
    if (!c.json.empty()) {
      EXPECT_EQ(write_geojson(c.geometry), c.json);
    }
  }
}

}  // namespace
}  // namespace quarn::geo
