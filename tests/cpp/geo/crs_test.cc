// Coordinate reference systems: names, IRIs, point transforms against reference values, round
// trips, and the coordinate walk.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geo/crs/crs.h"
#include "geo/functions/library_functions.h"
#include "geo/literals/wkt_writer.h"

namespace quarn::geo {
namespace {

// The prefix of the IRI form. The bare prefix, with no code after it, is one of the refused cases
// below.
const std::string EPSG = "http://www.opengis.net/def/crs/EPSG/0/";
using K = Crs::Kind;

TEST(Crs, ParsesNames) {
  struct Case {
    std::string text;
    std::optional<Crs> crs;
  };
  // The UTM codes are read as numbers, so "+32630" and "032630" both name 32630, while 4326 is
  // matched as text and refuses the same variations. The refused codes mark the ends of the
  // ranges: 32600 and 32661 lie just outside zones 1 to 60, 25827 and 25839 just outside 25828 to
  // 25838. 65536 does not fit in 16 bits, and the twenty-digit number does not fit in 64.
  const std::vector<Case> cases = {
      {"urn:ogc:def:crs:OGC::CRS84", Crs::crs84()},
      {"urn:ogc:def:crs:OGC:1.3:CRS84", Crs::crs84()},
      {"http://www.opengis.net/def/crs/OGC/1.3/CRS84", Crs::crs84()},
      {"EPSG:4326", Crs{K::Epsg4326, 0}},
      {"urn:ogc:def:crs:EPSG::27700", Crs{K::Epsg27700, 0}},
      {EPSG + "3857", Crs{K::Epsg3857, 0}},
      {"EPSG:32630", Crs::utm(32630)},
      {"EPSG:+32630", Crs::utm(32630)},
      {"EPSG:032630", Crs::utm(32630)},
      {"urn:ogc:def:crs:EPSG::32630", Crs::utm(32630)},
      {EPSG + "32631", Crs::utm(32631)},
      {"EPSG:25838", Crs::utm(25838)},
      {"EPSG:32760", Crs::utm(32760)},
      {"epsg:4326", std::nullopt},
      {" EPSG:4326", std::nullopt},
      {"EPSG:4326 ", std::nullopt},
      {"CRS84", std::nullopt},
      {"EPSG:+4326", std::nullopt},
      {"EPSG:04326", std::nullopt},
      {"urn:ogc:def:crs:EPSG::04326", std::nullopt},
      {"EPSG:-32630", std::nullopt},
      {"EPSG:", std::nullopt},
      {"EPSG:+", std::nullopt},
      {"EPSG:65536", std::nullopt},
      {"EPSG:99999999999999999999", std::nullopt},
      {"EPSG:32600", std::nullopt},
      {"EPSG:32661", std::nullopt},
      {"EPSG:32700", std::nullopt},
      {"EPSG:25827", std::nullopt},
      {"EPSG:25839", std::nullopt},
      {"EPSG:9999", std::nullopt},
      {EPSG, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_crs(c.text), c.crs) << c.text;
  // Whatever crs_iri() writes, parse_crs() must read back as the same system.
  for (Crs crs : {Crs::crs84(), Crs{K::Epsg4326, 0}, Crs{K::Epsg27700, 0}, Crs{K::Epsg3857, 0},
                  Crs::utm(32630), Crs::utm(25828)})
    EXPECT_EQ(parse_crs(crs_iri(crs)), crs) << crs_iri(crs);
  EXPECT_EQ(crs_iri(Crs::utm(32630)), EPSG + "32630");
}

// A case with no expected pair asks for a refusal, and its tolerance is then unused.
struct PointCase {
  std::string name;
  Crs crs;
  double lon, lat;
  std::optional<std::pair<double, double>> expected;  // nothing: the transform fails
  double tolerance;                                   // metres (or degrees for geographic)
};

TEST(Crs, FromWgs84ReferenceValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zone 31 has its central meridian at 31 * 6 - 183 = 3 degrees east, where UTM puts the easting
  // at 500000; southern zones add 10000000 to the northing. A tolerance of zero asks for the exact
  // value. The poles have no Web Mercator point, as the northing grows without limit towards them.
  const std::vector<PointCase> cases = {
      {"UTM 31N on its meridian", Crs::utm(32631), 3, 0, std::pair{500000.0, 0.0}, 0},
      {"UTM 31S on its meridian", Crs::utm(32731), 3, 0, std::pair{500000.0, 10000000.0}, 0},
      {"Web Mercator origin", Crs{K::Epsg3857, 0}, 0, 0, std::pair{0.0, 0.0}, 0},
      {"Web Mercator pole", Crs{K::Epsg3857, 0}, 0, 90, std::nullopt, 0},
      {"Web Mercator south pole", Crs{K::Epsg3857, 0}, 0, -90, std::nullopt, 0},
      {"grid false origin with datum shift", Crs{K::Epsg27700, 0}, -2, 49,
       std::pair{400095.632, -100085.687}, 0.001},
      {"London in the grid", Crs{K::Epsg27700, 0}, -0.1276, 51.5072,
       std::pair{530043.194, 180358.210}, 0.001},
      // The CN Tower: 17T 630084 4833438 (UTM to the metre).
      {"UTM 17N", Crs::utm(32617), -79.387139, 43.642567, std::pair{630084.0, 4833438.0}, 1},
      {"EPSG:4326 swaps", Crs{K::Epsg4326, 0}, 10, 50, std::pair{50.0, 10.0}, 0},
      {"longitude out of range", Crs::crs84(), 181, 0, std::nullopt, 0},
      {"NaN latitude", Crs::crs84(), 0, nan, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto got = from_wgs84(c.crs, c.lon, c.lat);
    // Stops the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    // Both sides are empty here, so the expected refusal has happened and there is nothing to
    // compare.
    if (!got) continue;
    EXPECT_NEAR(got->first, c.expected->first, c.tolerance) << c.name;
    EXPECT_NEAR(got->second, c.expected->second, c.tolerance) << c.name;
  }
}

TEST(Crs, ToWgs84EdgeCases) {
  // One full circumference of the Mercator sphere east of the origin comes back as 360 degrees.
  // The inverse does not wrap or refuse it, but from_wgs84() then does, as the longitude is out of
  // range. So a point that came back is not sure to go out again.
  auto back = to_wgs84(Crs{K::Epsg3857, 0}, 2 * M_PI * 6378137, 0);
  ASSERT_TRUE(back.has_value());
  EXPECT_NEAR(back->first, 360, 1e-9);
  EXPECT_FALSE(from_wgs84(Crs::crs84(), back->first, back->second).has_value());
  // In EPSG:4326 the first coordinate is the latitude, so (50, 10) gives longitude 10 and latitude
  // 50. In the next line the first coordinate, 100, is refused as a latitude, though it would do
  // as a longitude.
  EXPECT_EQ(to_wgs84(Crs{K::Epsg4326, 0}, 50, 10), (std::pair{10.0, 50.0}));
  EXPECT_FALSE(to_wgs84(Crs{K::Epsg4326, 0}, 100, 10).has_value());
  EXPECT_FALSE(to_wgs84(Crs::crs84(), 0, 91).has_value());
  EXPECT_FALSE(to_wgs84(Crs{K::Epsg27700, 0}, std::numeric_limits<double>::infinity(), 0));
}

// Out and back through each system returns within a millimetre (the grid's way back undoes
// its datum shift with the transposed rotation, which leaves about a millimetre), UTM also far
// from its zone's meridian.
TEST(Crs, RoundTrips) {
  struct Case {
    Crs crs;
    double lon, lat;
  };
  // Zone 30 has its meridian at 3 degrees west, so longitude 12 lies 15 degrees away from it, far
  // outside the six-degree zone.
  const std::vector<Case> cases = {
      {Crs{K::Epsg27700, 0}, -2, 49},       {Crs{K::Epsg27700, 0}, -0.1276, 51.5072},
      {Crs{K::Epsg27700, 0}, -5.7, 58.6},   {Crs{K::Epsg3857, 0}, 0, 0},
      {Crs{K::Epsg3857, 0}, 179.9, 85},     {Crs{K::Epsg3857, 0}, -70, -60},
      {Crs::utm(32630), -3, 51},            {Crs::utm(32630), -7.5, 60},
      {Crs::utm(32630), 12, 45},            {Crs::utm(32730), -3, -33},
      {Crs::utm(25832), 9.5, 50},           {Crs{K::Epsg4326, 0}, 10, 50},
  };
  for (const auto& c : cases) {
    auto out = from_wgs84(c.crs, c.lon, c.lat);
    ASSERT_TRUE(out.has_value()) << crs_iri(c.crs) << " " << c.lon << " " << c.lat;
    auto back = to_wgs84(c.crs, out->first, out->second);
    ASSERT_TRUE(back.has_value()) << crs_iri(c.crs);
    // Metres: 1.5 millimetres for the grid and a tenth of a millimetre for the others.
    double tolerance = c.crs.kind == K::Epsg27700 ? 0.0015 : 0.0001;
    // Measures the gap on the ground, since an error in degrees of longitude means less distance
    // the nearer the point is to a pole.
    EXPECT_LT(haversine(Coord{c.lon, c.lat}, Coord{back->first, back->second}), tolerance)
        << crs_iri(c.crs) << " " << c.lon << " " << c.lat;
  }
}

TEST(Crs, TransformsGeometries) {
  // The second point has latitude 95. One bad point fails the whole geometry, and the next check
  // shows that points are tested even when source and target are the same system.
  LineString line{{{0, 0}, {10, 95}}};
  EXPECT_FALSE(transform_coordinates(Geometry{line}, Crs::crs84(), Crs{K::Epsg3857, 0}));
  EXPECT_FALSE(transform_coordinates(Geometry{line}, Crs::crs84(), Crs::crs84()));
  // A Rect comes back as a polygon even when nothing moves. Its ring starts at the corner of
  // largest x and smallest y and runs counter-clockwise.
  auto rect = transform_coordinates(Geometry{Rect{{0, 0}, {2, 1}}}, Crs::crs84(), Crs::crs84());
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(write_wkt(*rect), "POLYGON((2 0,2 1,0 1,0 0,2 0))");
  // The swap of axes turns (1, 0) into (0, 1) and the reverse. The corners keep their order, so
  // the ring now runs clockwise, and the first point is repeated to close it.
  auto triangle = transform_coordinates(Geometry{Triangle{{0, 0}, {1, 0}, {0, 1}}},
                                        Crs::crs84(), Crs{K::Epsg4326, 0});
  ASSERT_TRUE(triangle.has_value());
  EXPECT_EQ(write_wkt(*triangle), "POLYGON((0 0,0 1,1 0,0 0))");
}

}  // namespace
}  // namespace quarn::geo
