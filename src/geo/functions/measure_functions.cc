/*
 * Computes lengths, perimeters, areas, dimensions and simple yes-or-no properties of geometry
 * literals. Each function checks its argument count, reads the literal, picks a calculation by the
 * geometry's variant and wraps the number or boolean as a literal; a failed step gives no result.
 * Length, perimeter and area share one template that also reads a unit and divides by its factor.
 * Line and ring lengths rest on the spherical haversine distance, while ring areas come from
 * GeographicLib and simplicity from GEOS.
 */
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>

#include <cmath>
#include <string>
#include <variant>

#include "geo/functions/library_functions.h"
#include "geo/geos/geometry_cache.h"
#include "geo/geos/geos_context.h"
#include "geo/literals/geometry_literal.h"
#include "rdf/vocab.h"
#include "util/overloaded.h"
#include "xsd/float_format.h"

namespace quarn::geo {

namespace {

// Radians per degree, pi / 180; haversine takes its coordinates in degrees.
constexpr double DEG = 0.017453292519943295;
constexpr double EARTH_RADIUS = 6371008.8;

// Sums the distances between neighbours. The test is i + 1 < size because size - 1 would wrap
// round for an empty list; no coordinate or a single one gives 0.
double line_length(const std::vector<Coord>& coords) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < coords.size(); ++i) sum += haversine(coords[i], coords[i + 1]);
  return sum;
}

// Holes add to the perimeter. No closing segment is added here, so a ring's last side counts only
// if its first coordinate is repeated at the end.
double ring_lengths(const Polygon& p) {
  double sum = line_length(p.exterior.coords);
  for (const auto& r : p.interiors) sum += line_length(r.coords);
  return sum;
}

// Area of one ring in square metres, without sign. Fewer than three coordinates enclose nothing
// and give 0.
double ring_area(const std::vector<Coord>& ring) {
  if (ring.size() < 3) return 0;
  GeographicLib::PolygonArea polygon(GeographicLib::Geodesic::WGS84());
  // The closing coordinate repeats the first; the polygon closes itself.
  std::size_t n = ring.size();
  // A triangle stored as four coordinates therefore adds three points.
  if (n > 1 && ring.front() == ring.back()) --n;
  // GeographicLib takes latitude first, so y goes before x.
  for (std::size_t i = 0; i < n; ++i) polygon.AddPoint(ring[i].y, ring[i].x);
  double perimeter = 0, area = 0;
  // The second flag asks for a signed area, so a clockwise ring comes back negative instead of as
  // the rest of the globe. Taking the absolute value then removes the orientation.
  polygon.Compute(false, true, perimeter, area);
  return std::fabs(area);
}

// Each ring's area is already unsigned, so holes are subtracted whichever way they run: an
// exterior of 10 with a hole of 3 gives 7.
double polygon_area(const Polygon& p) {
  double area = ring_area(p.exterior.coords);
  for (const auto& r : p.interiors) area -= ring_area(r.coords);
  return area;
}

// Members are summed one by one, so ground covered by two of them counts twice. Points and lines
// add 0, and so does whatever is nested deeper than MAX_GEOMETRY_NESTING, which bounds the
// recursion.
double area_of(const Geometry& g, std::size_t depth) {
  if (depth > MAX_GEOMETRY_NESTING) return 0;
  return std::visit(util::Overloaded{
                        [](const Polygon& p) { return polygon_area(p); },
                        [](const MultiPolygon& m) {
                          double sum = 0;
                          for (const auto& p : m.members) sum += polygon_area(p);
                          return sum;
                        },
                        [&](const GeometryCollection& c) {
                          double sum = 0;
                          for (const auto& member : c.members) sum += area_of(member, depth + 1);
                          return sum;
                        },
                        [](const Rect& r) { return polygon_area(rect_polygon(r)); },
                        [](const Triangle& t) { return polygon_area(triangle_polygon(t)); },
                        [](const auto&) { return 0.0; },
                    },
                    g.value);
}

// -1 for no coordinates, 0 when all are equal, 1 as soon as one differs from the first.
int dimension_of_line(const std::vector<Coord>& coords) {
  if (coords.empty()) return -1;
  for (const auto& c : coords)
    if (!(c == coords.front())) return 1;
  return 0;
}

// Looks for up to three distinct positions in the exterior ring; holes play no part. (0 0, 1 0, 1
// 1, 0 0) finds a third position at 1 1 and gives 2, while (0 0, 1 0, 0 0) finds only two and
// gives 1.
int dimension_of_polygon(const Polygon& p) {
  const auto& c = p.exterior.coords;
  if (c.empty()) return -1;
  const Coord* second = nullptr;
  for (const auto& x : c) {
    if (x == c.front()) continue;
    if (!second) second = &x;
    else if (!(x == *second)) return 2;
  }
  return second ? 1 : 0;
}

// The sign tells the turn direction from a through b to c, and 0 means the three lie on one line.
int orientation(Coord a, Coord b, Coord c) {
  return GEOSOrientationIndex_r(thread_geos_context().handle(), a.x, a.y, b.x, b.y, c.x, c.y);
}

// The dimension of a geometry with members is the largest among them: a point (0) beside a line
// with two distinct ends (1) gives 1. -1 stands for empty and is below every real dimension, so it
// is the starting value of the maximum and also the answer past the nesting limit.
int dimension_of(const Geometry& g, std::size_t depth) {
  if (depth > MAX_GEOMETRY_NESTING) return -1;
  auto max_of = [&](const auto& members, auto dim) {
    int d = -1;
    for (const auto& m : members) d = std::max(d, dim(m));
    return d;
  };
  return std::visit(
      util::Overloaded{
          [](const Point&) { return 0; },
          [](const Line& l) { return l.start == l.end ? 0 : 1; },
          [](const LineString& l) { return dimension_of_line(l.coords); },
          [](const Polygon& p) { return dimension_of_polygon(p); },
          [](const MultiPoint& m) { return m.points.empty() ? -1 : 0; },
          [&](const MultiLineString& m) {
            return max_of(m.members, [](const LineString& l) { return dimension_of_line(l.coords); });
          },
          [&](const MultiPolygon& m) { return max_of(m.members, dimension_of_polygon); },
          [&](const GeometryCollection& c) {
            return max_of(c.members, [&](const Geometry& x) { return dimension_of(x, depth + 1); });
          },
          [](const Rect& r) {
            // A rectangle collapsed to a point gives 0 and one collapsed along a single axis gives
            // 1: from 0 0 to 5 0 the y values match, so the answer is 1.
            if (r.min == r.max) return 0;
            return r.min.x == r.max.x || r.min.y == r.max.y ? 1 : 2;
          },
          [](const Triangle& t) {
            // Corners on one line leave a segment, or a point when all three coincide.
            if (orientation(t.a, t.b, t.c) != 0) return 2;
            return t.a == t.b && t.b == t.c ? 0 : 1;
          },
      },
      g.value);
}

// A multi-line or multi-polygon is empty when all its members are, but a collection is judged by
// its member count alone. Types not listed, such as a point, are never empty.
bool is_empty(const Geometry& g) {
  return std::visit(
      util::Overloaded{
          [](const LineString& l) { return l.coords.empty(); },
          [](const Polygon& p) { return p.exterior.coords.empty(); },
          [](const MultiPoint& m) { return m.points.empty(); },
          [](const MultiLineString& m) {
            for (const auto& l : m.members)
              if (!l.coords.empty()) return false;
            return true;
          },
          [](const MultiPolygon& m) {
            for (const auto& p : m.members)
              if (!p.exterior.coords.empty()) return false;
            return true;
          },
          [](const GeometryCollection& c) { return c.members.empty(); },
          [](const auto&) { return false; },
      },
      g.value);
}

// The measure of a geometry divided by the factor of the unit argument.
template <class Measure, class Factor>
std::optional<rdf::Term> measure(Args args, Measure m, Factor factor_of) {
  if (args.size() != 2) return std::nullopt;
  auto g = read_geometry_literal(args[0]);
  if (!g) return std::nullopt;
  auto unit = unit_iri_text(args[1]);
  if (!unit) return std::nullopt;
  auto factor = factor_of(*unit);
  if (!factor) return std::nullopt;
  // The factor is the size of the unit in the base measure, so a length of 1500 with a factor of
  // 1000 gives 1.5.
  return double_literal(m(*g) / *factor);
}

}  // namespace

// Two points on one meridian a degree apart give h = sin²(0.5°); the arcsine returns half the
// angle, hence the doubling, and the result is about 111195 m.
double haversine(Coord a, Coord b) {
  double p1 = a.y * DEG, p2 = b.y * DEG;
  double dp = (b.y - a.y) * DEG, dl = (b.x - a.x) * DEG;
  double s1 = std::sin(dp * 0.5), s2 = std::sin(dl * 0.5);
  double h = s1 * s1 + (std::cos(p1) * std::cos(p2)) * s2 * s2;
  // Rounding can push h just past 1 for antipodal points; a NaN stays NaN.
  if (h > 1) h = 1;
  if (h < 0) h = 0;
  return 2 * std::asin(std::sqrt(h)) * EARTH_RADIUS;
}

rdf::Term double_literal(double value) {
  return rdf::Term::typed_literal(xsd::format_double(value), std::string(rdf::ns::XSD_DOUBLE));
}

rdf::Term integer_literal(long long value) {
  return rdf::Term::typed_literal(std::to_string(value), std::string(rdf::ns::XSD_INTEGER));
}

// Only the line types have a length; polygons, points and collections give 0 rather than no
// result.
std::optional<rdf::Term> geof_length(Args args) {
  return measure(
      args,
      [](const Geometry& g) {
        return std::visit(util::Overloaded{
                              [](const Line& l) { return haversine(l.start, l.end); },
                              [](const LineString& l) { return line_length(l.coords); },
                              [](const MultiLineString& m) {
                                double sum = 0;
                                for (const auto& l : m.members) sum += line_length(l.coords);
                                return sum;
                              },
                              [](const auto&) { return 0.0; },
                          },
                          g.value);
      },
      unit_factor);
}

// Only the area types have a perimeter; lines, points and collections give 0.
std::optional<rdf::Term> geof_perimeter(Args args) {
  return measure(
      args,
      [](const Geometry& g) {
        return std::visit(util::Overloaded{
                              [](const Polygon& p) { return ring_lengths(p); },
                              [](const MultiPolygon& m) {
                                // Negative zero is the exact identity of floating-point addition.
                                // A multi-polygon without members keeps it as its sum, while one
                                // with members gets an ordinary sum.
                                double sum = -0.0;
                                for (const auto& p : m.members) sum += ring_lengths(p);
                                return sum;
                              },
                              [](const Rect& r) { return ring_lengths(rect_polygon(r)); },
                              [](const Triangle& t) { return ring_lengths(triangle_polygon(t)); },
                              [](const auto&) { return 0.0; },
                          },
                          g.value);
      },
      unit_factor);
}

// Takes its factor from area_unit_factor, not the length units, and starts the nesting depth at 1.
std::optional<rdf::Term> geof_area(Args args) {
  return measure(args, [](const Geometry& g) { return area_of(g, 1); }, area_unit_factor);
}

std::optional<rdf::Term> geof_is_empty(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto g = read_geometry_literal(args[0]);
  if (!g) return std::nullopt;
  return boolean_literal(is_empty(*g));
}

std::optional<rdf::Term> geof_is_simple(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto g = read_geometry_literal(args[0]);
  if (!g) return std::nullopt;
  const GeosContext& context = thread_geos_context();
  auto geos = to_geos(context, *g);
  if (!geos) return boolean_literal(false);  // a coordinate that is not finite
  char simple = GEOSisSimple_r(context.handle(), geos.get());
  // GEOS returns 2 when the test itself failed, which must not be read as true or false.
  if (simple == 2) return std::nullopt;
  return boolean_literal(simple == 1);
}

// An empty geometry gives the integer -1, not an absent result.
std::optional<rdf::Term> geof_dimension(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto g = read_geometry_literal(args[0]);
  if (!g) return std::nullopt;
  return integer_literal(dimension_of(*g, 1));
}

std::optional<rdf::Term> geof_coordinate_dimension(Args args) {
  // The literal is still parsed, so one that cannot be read gives no result instead of 2.
  if (args.size() != 1 || !read_geometry_literal(args[0])) return std::nullopt;
  return integer_literal(2);
}

std::optional<rdf::Term> geof_as_geojson(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto g = read_geometry_literal(args[0]);
  if (!g) return std::nullopt;
  return write_geojson_literal(*g);
}

}  // namespace quarn::geo
