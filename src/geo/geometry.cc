/*
 * Closes polygon rings and turns boxes and triangles into polygons without holes, whose rings
 * already end where they start.
 */
#include "geo/geometry.h"

#include <cmath>
#include <utility>

namespace quarn::geo {

bool is_closed_ring(const LineString& ring) {
  const auto& c = ring.coords;
  if (c.empty()) return true;
  const Coord& first = c.front();
  const Coord& last = c.back();
  bool nan_end = std::isnan(first.x) || std::isnan(first.y) || std::isnan(last.x) ||
                 std::isnan(last.y);
  return !nan_end && first == last;
}

void close_ring(LineString& ring) {
  // An empty ring counts as closed, so front() is reached only when there is a first coordinate to
  // copy.
  if (!is_closed_ring(ring)) ring.coords.push_back(Coord{ring.coords.front()});
}

Polygon make_polygon(LineString exterior, std::vector<LineString> interiors) {
  close_ring(exterior);
  for (auto& ring : interiors) close_ring(ring);
  return Polygon{std::move(exterior), std::move(interiors)};
}

// With min below max the ring runs counter-clockwise: corners (0, 0) and (2, 1) give (2, 0), (2,
// 1), (0, 1), (0, 0), (2, 0).
Polygon rect_polygon(const Rect& r) {
  return Polygon{LineString{{{r.max.x, r.min.y},
                             {r.max.x, r.max.y},
                             {r.min.x, r.max.y},
                             {r.min.x, r.min.y},
                             {r.max.x, r.min.y}}},
                 {}};
}

Polygon triangle_polygon(const Triangle& t) {
  return Polygon{LineString{{t.a, t.b, t.c, t.a}}, {}};
}

}  // namespace quarn::geo
