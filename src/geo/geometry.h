#pragma once
// The two-dimensional geometry value of the GeoSPARQL functions: ten kinds over (x, y)
// coordinates of doubles (longitude, latitude in degrees inside every function). Z and M
// values never reach it: the readers drop them.
#include <cstddef>
#include <variant>
#include <vector>

namespace quarn::geo {

// How deeply geometry collections may nest (a collection holding a collection is two
// levels). Readers refuse deeper text, and writers and walks refuse deeper values, so no
// input can exhaust the stack.
inline constexpr std::size_t MAX_GEOMETRY_NESTING = 64;

struct Coord {
  double x = 0;
  double y = 0;
  friend bool operator==(const Coord&, const Coord&) = default;
};

struct Point {
  Coord coord;
};
struct Line {
  Coord start;
  Coord end;
};
struct LineString {
  std::vector<Coord> coords;
};
struct Polygon {
  LineString exterior;
  std::vector<LineString> interiors;
};
struct MultiPoint {
  std::vector<Coord> points;
};
struct MultiLineString {
  std::vector<LineString> members;
};
struct MultiPolygon {
  std::vector<Polygon> members;
};
struct Geometry;
struct GeometryCollection {
  std::vector<Geometry> members;
};
struct Rect {
  Coord min;
  Coord max;
};
struct Triangle {
  Coord a;
  Coord b;
  Coord c;
};

// The variant's index is the kind's tag (Point 0 … Triangle 9).
struct Geometry {
  std::variant<Point, Line, LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon,
               GeometryCollection, Rect, Triangle>
      value;
};

// Appends the first coordinate to a ring that does not end where it starts (or whose first
// or last coordinate holds a NaN); an empty ring stays empty.
void close_ring(LineString& ring);

// Whether a ring of a polygon literal is closed: empty, or ending on the coordinate it starts
// from (a NaN end never does). A literal with a ring that is not closed is ill-formed.
bool is_closed_ring(const LineString& ring);

// A polygon with its rings closed.
Polygon make_polygon(LineString exterior, std::vector<LineString> interiors);

// The polygon of a Rect: (max x, min y), (max x, max y), (min x, max y), (min x, min y), back.
Polygon rect_polygon(const Rect& rect);
// The polygon of a Triangle: a, b, c, a.
Polygon triangle_polygon(const Triangle& triangle);

}  // namespace quarn::geo
