// The measures, constructive functions and set operations of the library, and the engine's
// geometry functions (buffer, boundary, transforms, getSRID, snapped set operations,
// distance) with their argument readers in every supported reference system.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "geo/crs/engine_literals.h"
#include "geo/functions/engine_functions.h"
#include "geo/functions/library_functions.h"
#include "geo/functions/library_table.h"
#include "geo/literals/geometry_literal.h"
#include "geo/literals/wkt_writer.h"
#include "geo_test_terms.h"
#include "xsd/float_format.h"

namespace quarn::geo {
namespace {

using testing::geojson;
using testing::wkt;

// Runs tables of geometry function calls and compares what comes back, mostly as text. A row holds
// a callable, its argument terms and the expected lexical form; check passes them to text_of,
// which turns a missing result into "none" and strips the CRS84 prefix. Measures with rounding
// error go through number_of, where a missing or unparsable result becomes NaN and so fails the
// tolerance check. The geof_ functions are called directly, except where library_wrapper first
// rewrites arguments given in another reference system. The tests share constants and helpers but
// no changing state, so they can run in any order.
const std::string CRS84 = "<http://www.opengis.net/def/crs/OGC/1.3/CRS84> ";
const std::string UOM = "http://www.opengis.net/def/uom/OGC/1.0/";
const std::string XSD = "http://www.w3.org/2001/XMLSchema#";

// Gives the unit as an IRI term. Rows that need the same characters as a plain string or an anyURI
// literal build them by hand, because the functions tell these kinds of term apart.
rdf::Term uom(const std::string& local) { return rdf::Term::iri(UOM + local); }
// Takes the local name of an XML Schema type and does not check the text against it, so a row can
// pair any text with any type.
rdf::Term typed(const std::string& text, const std::string& type) {
  return rdf::Term::typed_literal(text, XSD + type);
}

using Function = std::function<std::optional<rdf::Term>(Args)>;

// The result's lexical form (the CRS84 prefix left out), or "none".
std::string text_of(const Function& f, std::vector<rdf::Term> args) {
  auto r = f(args);
  if (!r) return "none";
  std::string v = r->value();
  // Strips this one spelling of the prefix and no other. A result in another reference system, or
  // with CRS84 spelled as a URN, keeps its prefix and fails a row that expects bare WKT.
  if (v.starts_with(CRS84)) v = v.substr(CRS84.size());
  return v;
}

// Gives the numeric value of a result, or NaN when there is none. NaN is within no tolerance of
// any number, so EXPECT_NEAR fails without a separate check for presence.
double number_of(const Function& f, std::vector<rdf::Term> args) {
  auto r = f(args);
  if (!r) return std::nan("none");
  auto v = xsd::parse_double(r->value());
  return v ? *v : std::nan("bad");
}

// One row of a text table. The name is what identifies the row when it fails, so it should be
// unique within its table.
struct TextCase {
  std::string name;
  Function function;
  std::vector<rdf::Term> args;
  std::string expected;
};

// Uses EXPECT rather than ASSERT, so a failing row is reported and the rows after it still run.
void check(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(text_of(c.function, c.args), c.expected) << c.name;
}

// Counter-clockwise: the shoelace sum is 0 + 4 + 4 + 0 = 8, a signed area of +4. The clockwise
// twin below gives -4, which lets a row show that output winding does not follow input winding.
const rdf::Term SQUARE = wkt("POLYGON((0 0,2 0,2 2,0 2,0 0))");
const rdf::Term SQUARE_CW = wkt("POLYGON((0 0,0 2,2 2,2 0,0 0))");

// Keeps zero apart from no result. The length of a polygon or the area of a line is 0, while an
// area asked for in metres, or a length in square metres, is none. The perimeter of an empty
// MULTIPOLYGON is "-0", which only a text comparison can tell from "0". A unit may be an IRI or an
// anyURI literal here, but a plain string with the same characters is refused.
TEST(LibraryFunctions, Results) {
  // The hull rows fix the start vertex and the closing point as well as the shape: collinear
  // points 0 0, 1 1, 2 2 collapse to the ring 0 0, 2 2, 0 0, and a single point gives a ring of
  // two equal coordinates. For set operations a point operand gives none, and squares that share
  // just an edge intersect in an empty MULTIPOLYGON because an edge has no area. Two GeoJSON
  // operands give GeoJSON; one WKT operand is enough to turn the output into WKT.
  check({
      {"length of a polygon", geof_length, {SQUARE, uom("metre")}, "0"},
      {"perimeter of a line", geof_perimeter, {wkt("LINESTRING(0 0,1 1)"), uom("metre")}, "0"},
      {"area of a line", geof_area, {wkt("LINESTRING(0 0,1 1)"), uom("square_metre")}, "0"},
      {"perimeter of no polygons", geof_perimeter, {wkt("MULTIPOLYGON EMPTY"), uom("metre")}, "-0"},
      {"perimeter of a collection", geof_perimeter,
       {wkt("GEOMETRYCOLLECTION(" + std::string("POLYGON((0 0,1 0,1 1,0 0))") + ")"), uom("metre")}, "0"},
      {"area in metres", geof_area, {SQUARE, uom("metre")}, "none"},
      {"length in square metres", geof_length, {SQUARE, uom("square_metre")}, "none"},
      {"unit as a string", geof_length, {SQUARE, rdf::Term::literal(UOM + "metre")}, "none"},
      {"unit as anyURI", geof_length, {SQUARE, typed(UOM + "metre", "anyURI")}, "0"},
      {"one argument", geof_length, {SQUARE}, "none"},
      {"envelope of a point", geof_envelope, {wkt("POINT(3 4)")}, "POLYGON((3 4,3 4,3 4,3 4,3 4))"},
      {"envelope of a GeoJSON line", geof_envelope,
       {geojson(R"({"type":"LineString","coordinates":[[0,0],[2,1]]})")},
       R"({"type":"Polygon","coordinates":[[[2.0,0.0],[2.0,1.0],[0.0,1.0],[0.0,0.0],[2.0,0.0]]]})"},
      {"envelope of nothing", geof_envelope, {wkt("MULTIPOINT EMPTY")}, "none"},
      {"hull of collinear points", geof_convex_hull, {wkt("MULTIPOINT((0 0),(1 1),(2 2))")},
       "POLYGON((0 0,2 2,0 0))"},
      {"hull of one point", geof_convex_hull, {wkt("MULTIPOINT((1 1))")}, "POLYGON((1 1,1 1))"},
      {"hull of nothing", geof_convex_hull, {wkt("GEOMETRYCOLLECTION EMPTY")}, "POLYGON EMPTY"},
      {"hull of three points", geof_convex_hull, {wkt("MULTIPOINT((2 0),(0 0),(0 2))")},
       "POLYGON((0 0,2 0,0 2,0 0))"},
      {"hull keeps extreme vertices only", geof_convex_hull,
       {wkt("MULTIPOINT((0 2),(1 1),(2 2),(1 0),(2 0),(0 0),(1 2))")},
       "POLYGON((0 0,2 0,2 2,0 2,0 0))"},
      {"hull of four collinear points", geof_convex_hull,
       {wkt("LINESTRING(3 3,0 0,1 1,2 2)")}, "POLYGON((0 0,3 3,0 0))"},
      {"hull with NaN", geof_convex_hull, {wkt("MULTIPOINT((0 0),(NaN 1),(2 2),(3 0))")}, "none"},
      {"centroid of a square", geof_centroid, {SQUARE}, "POINT(1 1)"},
      {"centroid of nothing", geof_centroid, {wkt("MULTIPOINT EMPTY")}, "none"},
      {"centroid: the polygon counts", geof_centroid,
       {wkt("GEOMETRYCOLLECTION(POLYGON((0 0,2 0,2 2,0 2,0 0)),LINESTRING(10 10,20 20))")},
       "POINT(1 1)"},
      {"centroid of a GeoJSON point", geof_centroid,
       {geojson(R"({"type":"Point","coordinates":[1,2]})")},
       R"({"type":"Point","coordinates":[1.0,2.0]})"},
      {"POINT EMPTY is empty", geof_is_empty, {wkt("POINT EMPTY")}, "true"},
      {"a collection of an empty point is not", geof_is_empty,
       {wkt("GEOMETRYCOLLECTION(POINT EMPTY)")}, "false"},
      {"dimension of POINT EMPTY", geof_dimension, {wkt("POINT EMPTY")}, "-1"},
      {"dimension of a repeated point", geof_dimension, {wkt("LINESTRING(1 1,1 1)")}, "0"},
      {"dimension of a collinear ring", geof_dimension, {wkt("POLYGON((0 0,1 1,2 2,0 0))")}, "2"},
      {"a self-crossing line is not simple", geof_is_simple,
       {wkt("LINESTRING(0 0,1 1,1 0,0 1)")}, "false"},
      {"a line is simple", geof_is_simple, {wkt("LINESTRING(0 0,1 1,2 1)")}, "true"},
      {"coordinate dimension", geof_coordinate_dimension, {wkt("POINT Z(1 2 3)")}, "2"},
      {"asGeoJSON of a feature collection", geof_as_geojson,
       {geojson(R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":null}]})")},
       R"({"type":"GeometryCollection","geometries":[]})"},
      {"union with a point", geof_union, {SQUARE, wkt("POINT(1 1)")}, "none"},
      {"union, counter-clockwise whatever the input", geof_union,
       {SQUARE_CW, wkt("POLYGON((2 0,2 2,4 2,4 0,2 0))")},
       "MULTIPOLYGON(((0 2,0 0,2 0,4 0,4 2,2 2,0 2)))"},
      {"difference with itself", geof_difference, {SQUARE, SQUARE}, "MULTIPOLYGON EMPTY"},
      {"intersection along an edge", geof_intersection,
       {SQUARE, wkt("POLYGON((2 0,4 0,4 2,2 2,2 0))")}, "MULTIPOLYGON EMPTY"},
      {"two GeoJSON polygons", geof_intersection,
       {geojson(R"({"type":"Polygon","coordinates":[[[0,0],[2,0],[2,2],[0,0]]]})"),
        geojson(R"({"type":"Polygon","coordinates":[[[0,0],[2,0],[2,2],[0,0]]]})")},
       R"({"type":"MultiPolygon","coordinates":[[[[0.0,0.0],[2.0,0.0],[2.0,2.0],[0.0,0.0]]]]})"},
      {"GeoJSON and WKT", geof_intersection,
       {geojson(R"({"type":"Polygon","coordinates":[[[0,0],[2,0],[2,2],[0,0]]]})"), SQUARE},
       "MULTIPOLYGON(((0 0,2 0,2 2,0 0)))"},
  });
}

TEST(LibraryFunctions, Measures) {
  // Sphere radius in metres times pi/180, about 111195.08 m of arc per degree. The engine's
  // distance rows further down expect the same figure, so both sets of functions must use the same
  // radius.
  const double degree_on_sphere = 6371008.8 * 0.017453292519943295;
  // The tolerance is a fraction of the expected value, so expected must be positive: a zero or
  // negative value would leave no usable margin for EXPECT_NEAR.
  struct Case {
    std::string name;
    Function function;
    std::vector<rdf::Term> args;
    double expected;
    double relative_tolerance;
  };
  // The perimeter row uses a flat ring along one meridian, 1 + 1 + 2 = 4 degrees, so its expected
  // value needs no correction for latitude. Antipodal points are half a circumference apart, pi
  // times the radius. The hole spans half a degree each way next to the equator, where a degree of
  // longitude is widest, so it takes slightly more than a quarter: 3077504029 against 12308778361
  // / 4 = 3077194590. That figure is approximate, hence the looser 1e-4.
  const std::vector<Case> cases = {
      {"length of one degree of latitude", geof_length, {wkt("LINESTRING(0 0,0 1)"), uom("metre")},
       degree_on_sphere, 1e-14},
      {"the same in kilometres", geof_length, {wkt("LINESTRING(0 0,0 1)"), uom("kilometre")},
       degree_on_sphere / 1000, 1e-14},
      {"antipodal points", geof_length, {wkt("LINESTRING(0 0,180 0)"), uom("metre")},
       M_PI * 6371008.8, 1e-14},
      {"perimeter of a square", geof_perimeter,
       {wkt("POLYGON((0 0,0 1,0 2,0 0))"), uom("metre")}, 4 * degree_on_sphere, 1e-12},
      {"area of a 1 degree square", geof_area,
       {wkt("POLYGON((0 0,1 0,1 1,0 1,0 0))"), uom("square_metre")}, 12308778361.469452, 1e-12},
      {"the same clockwise", geof_area,
       {wkt("POLYGON((0 0,0 1,1 1,1 0,0 0))"), uom("square_metre")}, 12308778361.469452, 1e-12},
      {"in square kilometres", geof_area,
       {wkt("POLYGON((0 0,1 0,1 1,0 1,0 0))"), uom("square_kilometre")}, 12308.778361469452, 1e-12},
      {"with a hole of a quarter", geof_area,
       {wkt("POLYGON((0 0,1 0,1 1,0 1,0 0),(0 0,0 0.5,0.5 0.5,0.5 0,0 0))"), uom("square_metre")},
       12308778361.469452 - 3077504029.0, 1e-4},
  };
  // For one degree of latitude a tolerance of 1e-14 allows about 1.1e-9 m, which leaves room for a
  // few rounding steps but not for a different radius or formula.
  for (const auto& c : cases)
    EXPECT_NEAR(number_of(c.function, c.args), c.expected, c.expected * c.relative_tolerance) << c.name;
  // Result literals: xsd:double specials in their lexical forms, integers plainly.
  EXPECT_EQ(double_literal(INFINITY).value(), "INF");
  // Infinity is spelled in capitals here, unlike in WKT, where the writer gives inf and -inf.
  EXPECT_EQ(double_literal(-INFINITY).value(), "-INF");
  // A whole double is written without a fraction, while the GeoJSON writer would give 2.0 for the
  // same value.
  EXPECT_EQ(double_literal(2).value(), "2");
  EXPECT_EQ(double_literal(0.25).value(), "0.25");
  EXPECT_EQ(integer_literal(-1).value(), "-1");
  // An infinite coordinate yields the literal NaN, not a missing result. The check uses text_of
  // because number_of returns NaN in both situations and could not tell them apart.
  EXPECT_EQ(text_of(geof_length, {wkt("LINESTRING(0 0,inf 0)"), uom("metre")}), "NaN");
}

TEST(EngineLiterals, ReadArgumentsInAnySystem) {
  struct Case {
    std::string name;
    rdf::Term literal;
    std::string wkt;  // CRS84, rounded to 1e-6 degrees, or "none"
  };
  // Reads a term as an engine argument and writes it back in CRS84. Undoing a projection does not
  // land exactly on the decimal value, so coordinates are rounded to 1e-6 degrees, about 0.11 m of
  // latitude, before the text comparison.
  auto rounded = [](const rdf::Term& t) -> std::string {
    auto g = parse_geometry_arg(t);
    if (!g) return "none";
    auto r = map_geometry_coords(*g, [](Coord c) {
      return Coord{std::round(c.x * 1e6) / 1e6, std::round(c.y * 1e6) / 1e6};
    });
    return *write_wkt(*r);
  };
  // The bare IRI, without brackets; the rows add these themselves so that the blank after the
  // closing bracket can be present or absent.
  const std::string bng = "http://www.opengis.net/def/crs/EPSG/0/27700";
  // The three grid spellings must lead to the same point. EPSG:4326 puts latitude first, so
  // POINT(50 10) becomes longitude 10, latitude 50. In UTM zone 31 an easting of 500000 is the
  // central meridian, 3 degrees east. White space may come before the prefix but not inside its
  // brackets. A longitude of 200 is refused in WKT yet accepted in GeoJSON, and features with a
  // null geometry drop out of the resulting collection.
  const std::vector<Case> cases = {
      {"grid IRI", wkt("<" + bng + "> POINT(530043.194 180358.21)"), "POINT(-0.1276 51.5072)"},
      {"grid EPSG", wkt("<EPSG:27700> POINT(530043.194 180358.21)"), "POINT(-0.1276 51.5072)"},
      {"grid URN", wkt("<urn:ogc:def:crs:EPSG::27700>POINT(530043.194 180358.21)"),
       "POINT(-0.1276 51.5072)"},
      {"lat/lon order", wkt("  <EPSG:4326>POINT(50 10)"), "POINT(10 50)"},
      {"Web Mercator", wkt("<EPSG:3857> POINT(0 0)"), "POINT(0 0)"},
      {"UTM", wkt("<EPSG:32631> POINT(500000 0)"), "POINT(3 0)"},
      {"unknown code", wkt("<EPSG:9999> POINT(1 2)"), "none"},
      {"no closing bracket", wkt("<EPSG:4326 POINT(1 2)"), "none"},
      {"blank inside the brackets", wkt("< EPSG:4326> POINT(1 2)"), "none"},
      {"CRS84 range test", wkt("POINT(200 0)"), "none"},
      {"GeoJSON has no range test", geojson(R"({"type":"Point","coordinates":[200,0]})"),
       "POINT(200 0)"},
      {"a plain string", rdf::Term::literal("POINT(1 2)"), "none"},
      {"a feature collection skipping a null geometry",
       geojson(R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]}},)"
               R"({"type":"Feature","geometry":null},{"type":"Feature","geometry":{"type":"Point","coordinates":[3,4]}}]})"),
       "GEOMETRYCOLLECTION(POINT(1 2),POINT(3 4))"},
  };
  for (const auto& c : cases) EXPECT_EQ(rounded(c.literal), c.wkt) << c.name;

  // Names of reference systems may come as plain strings or anyURI literals, which is looser than
  // the unit arguments of the length functions. A language tag makes the literal unusable.
  EXPECT_EQ(iri_text_arg(rdf::Term::literal("EPSG:4326")), "EPSG:4326");
  EXPECT_EQ(iri_text_arg(typed("EPSG:4326", "anyURI")), "EPSG:4326");
  EXPECT_EQ(iri_text_arg(rdf::Term::lang_literal("EPSG:4326", "en")), std::nullopt);
  const rdf::Term gj = geojson(R"({"type":"Point","coordinates":[1,2]})");
  // GeoJSON output requires a GeoJSON geometry and no WKT one among the arguments. Units and
  // numbers do not count either way, and without any geometry the answer is false.
  EXPECT_FALSE(output_as_geojson(std::vector<rdf::Term>{gj, SQUARE}));
  EXPECT_TRUE(output_as_geojson(std::vector<rdf::Term>{gj, uom("metre"), typed("1", "integer")}));
  EXPECT_FALSE(output_as_geojson(std::vector<rdf::Term>{uom("metre"), typed("1", "integer")}));
}

// A library function receives WKT in another system rewritten as CRS84; one that does not
// transform reaches it unchanged and is refused.
TEST(EngineLiterals, LibraryWrapperRewritesArguments) {
  // The wrapper returns a callable with the same signature as the function it wraps, so text_of
  // can run it like any other.
  auto envelope = library_wrapper(geof_envelope);
  EXPECT_EQ(text_of(envelope, {wkt("<EPSG:3857> POINT(0 0)")}), "POLYGON((0 0,0 0,0 0,0 0,0 0))");
  // The half width of the Web Mercator world is about 20037508 m, so 30000000 m would be a
  // longitude near 269 degrees. The argument therefore keeps its EPSG:3857 prefix, which the
  // library function refuses.
  EXPECT_EQ(text_of(envelope, {wkt("<EPSG:3857> POINT(30000000 0)")}), "none");
  EXPECT_EQ(text_of(envelope, {wkt("<EPSG:4326> POINT(50 10)")}),
            "POLYGON((10 50,10 50,10 50,10 50,10 50))");
  // text_of strips the http form of CRS84 only, so a bare POLYGON here also shows that the URN
  // spelling is not carried into the result.
  EXPECT_EQ(text_of(envelope, {wkt("<urn:ogc:def:crs:OGC::CRS84> POINT(1 2)")}),
            "POLYGON((1 2,1 2,1 2,1 2,1 2))");
}

// In the boundary rows, a point where two lines meet is not part of the boundary: 0 0 to 1 0 and 1
// 0 to 2 0 leave 0 0 and 2 0, and a closed line leaves nothing. Distance takes its unit as an IRI;
// the anyURI form that geof_length accepts gives none here, as do degrees. Geometries that
// intersect are at distance 0, but an empty operand gives none.
TEST(EngineFunctions, Results) {
  // Includes the brackets and the trailing blank, so it can be put straight before WKT text and
  // matched against the start of a result.
  const std::string bng = "<http://www.opengis.net/def/crs/EPSG/0/27700> ";
  const rdf::Term gj_point = geojson(R"({"type":"Point","coordinates":[-0.1276,51.5072]})");
  // GeoJSON results exist in CRS84 alone: asking for GeoJSON in the grid or in EPSG:4326 gives
  // none, and no reprojection happens silently. In the union across systems the EPSG:4326 ring
  // lists latitude first; with the axes swapped it is SQUARE itself, so the union is SQUARE. The
  // edge-sharing union keeps 0.3 0.1 and 0.3 0.7 as vertices where the squares met, and its
  // decimals must come back exactly as written.
  check({
      {"boundary of a closed line", geo_ext_boundary, {wkt("LINESTRING(0 0,1 0,1 1,0 0)")},
       "MULTIPOINT EMPTY"},
      {"boundary of lines meeting", geo_ext_boundary, {wkt("MULTILINESTRING((0 0,1 0),(1 0,2 0))")},
       "MULTIPOINT((0 0),(2 0))"},
      {"boundary of a polygon with a hole", geo_ext_boundary,
       {wkt("POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))")},
       "MULTILINESTRING((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"},
      {"boundary of a point", geo_ext_boundary, {wkt("POINT(1 1)")}, "GEOMETRYCOLLECTION EMPTY"},
      {"boundary of POLYGON EMPTY", geo_ext_boundary, {wkt("POLYGON EMPTY")},
       "MULTILINESTRING(EMPTY)"},
      {"distance in metres", geo_ext_distance, {wkt("POINT(0 0)"), wkt("POINT(1 0)"), uom("metre")},
       "111195.0802335329"},
      {"distance in kilometres", geo_ext_distance,
       {wkt("POINT(0 0)"), wkt("POINT(1 0)"), uom("kilometre")}, "111.1950802335329"},
      {"distance with an anyURI unit", geo_ext_distance,
       {wkt("POINT(0 0)"), wkt("POINT(1 0)"), typed(UOM + "metre", "anyURI")}, "none"},
      {"distance in degrees", geo_ext_distance, {wkt("POINT(0 0)"), wkt("POINT(1 0)"), uom("degree")},
       "none"},
      {"distance between intersecting geometries", geo_ext_distance,
       {SQUARE, wkt("POINT(1 1)"), uom("metre")}, "0"},
      {"distance to an edge", geo_ext_distance,
       {wkt("POINT(1 3)"), SQUARE, uom("metre")}, "111195.0802335329"},
      {"distance to nothing", geo_ext_distance, {wkt("POINT(1 3)"), wkt("POINT EMPTY"), uom("metre")},
       "none"},
      {"SRID without a prefix", geo_ext_get_srid, {wkt("POINT(1 2)")},
       "http://www.opengis.net/def/crs/OGC/1.3/CRS84"},
      {"SRID of EPSG:4326", geo_ext_get_srid, {wkt("<EPSG:4326> POINT(1 2)")},
       "http://www.opengis.net/def/crs/EPSG/0/4326"},
      {"SRID of bad WKT", geo_ext_get_srid, {wkt("<EPSG:4326> POINT(1")}, "none"},
      {"SRID of GeoJSON", geo_ext_get_srid, {gj_point}, "http://www.opengis.net/def/crs/OGC/1.3/CRS84"},
      {"transform GeoJSON to the grid", quarn_transform, {gj_point, rdf::Term::literal("EPSG:27700")},
       "none"},
      {"transform GeoJSON to CRS84", quarn_transform,
       {gj_point, rdf::Term::iri("http://www.opengis.net/def/crs/OGC/1.3/CRS84")},
       R"({"type":"Point","coordinates":[-0.1276,51.5072]})"},
      {"transform to an unknown system", quarn_transform, {SQUARE, rdf::Term::literal("EPSG:1")}, "none"},
      {"grid WKT to GeoJSON", spatial_transform_datatype,
       {wkt(bng + "POINT(530000 180000)"),
        rdf::Term::iri("http://www.opengis.net/ont/geosparql#geoJSONLiteral")}, "none"},
      {"to an unknown datatype", spatial_transform_datatype,
       {SQUARE, rdf::Term::iri("http://www.opengis.net/ont/geosparql#gmlLiteral")}, "none"},
      {"GeoJSON to WKT", spatial_transform_datatype,
       {geojson(R"({"type":"Point","coordinates":[1,2]})"),
        rdf::Term::iri("http://www.opengis.net/ont/geosparql#wktLiteral")}, "POINT(1 2)"},
      {"transform to GeoJSON in CRS84", spatial_transform,
       {wkt("<EPSG:4326> POINT(2 1)"), rdf::Term::iri("http://www.opengis.net/ont/geosparql#geoJSONLiteral"),
        rdf::Term::literal("urn:ogc:def:crs:OGC::CRS84")},
       R"({"type":"Point","coordinates":[1.0,2.0]})"},
      {"transform to GeoJSON in EPSG:4326", spatial_transform,
       {SQUARE, rdf::Term::iri("http://www.opengis.net/ont/geosparql#geoJSONLiteral"),
        rdf::Term::literal("EPSG:4326")}, "none"},
      {"union of edge-sharing squares, snapped", geo_ext_union,
       {wkt("POLYGON((0.1 0.1,0.3 0.1,0.3 0.7,0.1 0.7,0.1 0.1))"),
        wkt("POLYGON((0.3 0.1,0.9 0.1,0.9 0.7,0.3 0.7,0.3 0.1))")},
       "MULTIPOLYGON(((0.1 0.1,0.3 0.1,0.9 0.1,0.9 0.7,0.3 0.7,0.1 0.7,0.1 0.1)))"},
      {"union across systems gives CRS84", geo_ext_union,
       {wkt("<EPSG:4326> POLYGON((0 0,0 2,2 2,2 0,0 0))"), SQUARE},
       "MULTIPOLYGON(((0 0,2 0,2 2,0 2,0 0)))"},
      {"difference of a polygon with a point", geo_ext_difference, {SQUARE, wkt("POINT(1 1)")}, "none"},
  });
  // quarn:transform of the London point to the grid: the grid IRI and the grid coordinates.
  auto london = quarn_transform(std::vector<rdf::Term>{wkt("POINT(-0.1276 51.5072)"),
                                                       rdf::Term::literal("EPSG:27700")});
  // These are ASSERTs because the lines below dereference the result.
  ASSERT_TRUE(london.has_value());
  ASSERT_TRUE(london->value().starts_with(bng)) << london->value();
  // Reads the grid literal back through the argument reader, so the last check compares a full
  // trip to the grid and back with the starting point.
  auto g = parse_geometry_arg(*london);
  ASSERT_TRUE(g.has_value());
  // Calls the conversion directly, longitude first. The easting it must give is the one the grid
  // rows of the argument test use as input, which ties both directions to the same number.
  auto grid = from_wgs84(Crs{Crs::Kind::Epsg27700, 0}, -0.1276, 51.5072);
  EXPECT_NEAR(grid->first, 530043.194, 0.001);
  EXPECT_LT(haversine(std::get<Point>(g->value).coord, Coord{-0.1276, 51.5072}), 0.001);
}

TEST(EngineFunctions, Buffers) {
  // The area of the planar buffer polygon, from its ring (counter-clockwise: positive).
  auto planar_area = [](const rdf::Term& t) {
    // A missing or unreadable geometry ends as NaN and fails the comparison. std::get throws if
    // the geometry is not a MultiPolygon, so the kind of the result is checked as well.
    auto g = parse_geometry_arg(t);
    if (!g) return std::nan("");
    const auto& m = std::get<MultiPolygon>(g->value);
    // Shoelace sum over the exterior rings; interior rings are not subtracted, which is enough for
    // the buffer of a point. The loop pairs each vertex with the next and relies on the ring
    // repeating its first vertex at the end.
    double sum = 0;
    for (const auto& p : m.members)
      for (std::size_t i = 0; i + 1 < p.exterior.coords.size(); ++i)
        sum += p.exterior.coords[i].x * p.exterior.coords[i + 1].y -
               p.exterior.coords[i + 1].x * p.exterior.coords[i].y;
    // A clockwise ring would come out negative, so comparing with a positive area also fixes the
    // winding.
    return sum / 2;
  };
  // With the unit degree the radius applies directly to the coordinates, so the expected area is
  // that of a polygon inscribed in a circle of radius 1: 32 / 2 * sin(2 * pi / 32), about 3.1214
  // rather than pi.
  auto unit_circle = geo_ext_buffer(std::vector<rdf::Term>{wkt("POINT(0 0)"), typed("1", "integer"), uom("degree")});
  ASSERT_TRUE(unit_circle.has_value());
  EXPECT_TRUE(unit_circle->value().starts_with(CRS84 + "MULTIPOLYGON(((")) << unit_circle->value();
  // 32 segments per circle: the area of the inscribed 32-gon.
  EXPECT_NEAR(planar_area(*unit_circle), 16 * std::sin(M_PI / 16), 1e-9);
  // The radius of 1000 m becomes degrees with a separate factor for each axis, 110574 and 111320
  // metres per degree. The circle is thus an ellipse in degrees, and its area is the 32-gon's
  // times 1000 * 1000 / (110574 * 111320), about 2.54e-4.
  auto metres = geo_ext_buffer(std::vector<rdf::Term>{wkt("POINT(0 0)"), typed("1e3", "double"), uom("metre")});
  ASSERT_TRUE(metres.has_value());
  EXPECT_NEAR(planar_area(*metres), 16 * std::sin(M_PI / 16) * 1e6 / (110574.0 * 111320), 1e-12);

  // The radius may be an xsd:integer or xsd:double, but xsd:int is refused. A radius of 1e306
  // kilometres is finite until it is multiplied by 1000, when it overflows a double, so the test
  // for infinity has to cover the converted value. The point near the pole is 0.0004 degrees,
  // about 44 m, away from it and is refused although a radius of 1 m does not reach the pole.
  check({
      {"GeoJSON in, GeoJSON out", [](Args a) {
         // Keeps the first 30 characters, enough to show the format and kind without listing the
         // whole ring. A missing result is passed on unchanged, so text_of still reports "none".
         auto r = geo_ext_buffer(a);
         return r ? std::optional(rdf::Term::literal(r->value().substr(0, 30))) : r;
       },
       {geojson(R"({"type":"Point","coordinates":[0,0]})"), typed("1", "integer"), uom("degree")},
       R"({"type":"MultiPolygon","coordi)"},
      {"unit as a string", geo_ext_buffer, {wkt("POINT(0 0)"), typed("1", "integer"), rdf::Term::literal(UOM + "degree")}, "none"},
      {"xsd:int radius", geo_ext_buffer, {wkt("POINT(0 0)"), typed("10", "int"), uom("metre")}, "none"},
      {"infinite radius", geo_ext_buffer, {wkt("POINT(0 0)"), typed("INF", "double"), uom("metre")}, "none"},
      {"radius infinite in metres", geo_ext_buffer,
       {wkt("POINT(0 0)"), typed("1e306", "double"), uom("kilometre")}, "none"},
      {"at the pole", geo_ext_buffer, {wkt("POINT(0 89.9996)"), typed("1", "integer"), uom("metre")}, "none"},
      {"empty in metres", geo_ext_buffer, {wkt("POINT EMPTY"), typed("1", "integer"), uom("metre")}, "none"},
      {"unknown unit", geo_ext_buffer, {wkt("POINT(0 0)"), typed("1", "integer"), uom("foot")}, "none"},
  });
  // The buffer accepts an anyURI unit, unlike geo_ext_distance, which gives none for one.
  auto any_uri = geo_ext_buffer(std::vector<rdf::Term>{wkt("POINT(0 0)"), typed("1", "integer"), typed(UOM + "degree", "anyURI")});
  EXPECT_TRUE(any_uri.has_value());
}

// Hostile arguments finish in bounded time with an answer or none.
TEST(EngineFunctions, HostileArguments) {
  // A closed ring of 100,000 vertices on a circle of radius 10 around (dx, 0).
  auto circle = [](double dx) {
    std::string ring = "POLYGON((";
    const int n = 100000;
    // Runs one step past n, and i % n sends that last step back to angle 0. The closing vertex is
    // then printed from the same numbers as the first; computing it from 2 * pi could differ by
    // rounding and leave the ring open.
    for (int i = 0; i <= n; ++i) {
      double a = 2 * M_PI * (i % n) / n;
      // std::to_string prints six decimals. Neighbouring vertices are about 6.3e-4 apart, so they
      // stay distinct after that rounding.
      ring += (i ? "," : "") + std::to_string(dx + 10 * std::cos(a)) + " " +
              std::to_string(10 * std::sin(a));
    }
    return ring + "))";
  };
  // Two circles of radius 10 with centres 5 apart overlap in part, so union and intersection both
  // have to work through boundaries that cross.
  std::string ring = circle(0), shifted = circle(5);
  EXPECT_TRUE(geo_ext_union(std::vector<rdf::Term>{wkt(ring), wkt(shifted)}).has_value());
  EXPECT_TRUE(geo_ext_intersection(std::vector<rdf::Term>{wkt(ring), wkt(shifted)}).has_value());
  // Coordinates that are infinite or NaN make the engine functions give no result, whereas
  // geof_length above answers an infinite one with NaN.
  EXPECT_FALSE(geo_ext_union(std::vector<rdf::Term>{wkt("POLYGON((0 0,inf 0,1 1,0 0))"), SQUARE}));
  EXPECT_FALSE(geo_ext_distance(std::vector<rdf::Term>{wkt("POINT(NaN 0)"), SQUARE, uom("metre")}));
  // Products of coordinates near 1e308 overflow a double. A missing result reads as "none", so any
  // answer with text passes; what matters is that the call returns.
  EXPECT_EQ(text_of(geof_area, {geojson(R"({"type":"Polygon","coordinates":[[[0,0],[1e308,0],[1,1e308],[0,0]]]})"), uom("square_metre")}).empty(), false);
}

}  // namespace
}  // namespace quarn::geo
