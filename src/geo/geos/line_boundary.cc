/*
 * Finds points where an odd number of line ends, or of distinct edge directions, meet. Both
 * functions tally by exact coordinates in a map, then keep the odd entries, and give up at the
 * first member whose coordinates cannot be read.
 */
#include "geo/geos/line_boundary.h"

#include <map>
#include <vector>

#include "geo/geos/orientation.h"

namespace quarn::geo {

namespace {

int sign(double d) { return (d > 0) - (d < 0); }

}  // namespace

std::optional<std::set<CoordKey>> odd_ends(GEOSContextHandle_t h, const GEOSGeometry* lines) {
  std::map<CoordKey, int> ends;
  int n = GEOSGetNumGeometries_r(h, lines);
  for (int i = 0; i < n; ++i) {
    auto coords = coordinates_of(h, GEOSGetGeometryN_r(h, lines, i));
    if (!coords) return std::nullopt;
    if (coords->size() < 2) continue;
    ++ends[key(coords->front())];
    // A closed line adds two to one key, so it leaves no odd end.
    ++ends[key(coords->back())];
  }
  std::set<CoordKey> odd;
  for (const auto& [end, count] : ends)
    if (count % 2) odd.insert(end);
  return odd;
}

std::optional<std::set<CoordKey>> odd_degree_vertices(GEOSContextHandle_t h,
                                                      const GEOSGeometry* lines) {
  std::map<CoordKey, std::vector<Coord>> far_ends;
  int n = GEOSGetNumGeometries_r(h, lines);
  for (int i = 0; i < n; ++i) {
    auto coords = coordinates_of(h, GEOSGetGeometryN_r(h, lines, i));
    if (!coords) return std::nullopt;
    for (std::size_t j = 0; j + 1 < coords->size(); ++j) {
      const Coord &a = (*coords)[j], &b = (*coords)[j + 1];
      // A zero-length edge has no direction and would count as a way of its own, flipping the
      // parity.
      if (a == b) continue;
      far_ends[key(a)].push_back(b);
      far_ends[key(b)].push_back(a);
    }
  }
  std::set<CoordKey> odd;
  for (const auto& [vertex, ends] : far_ends) {
    Coord v{vertex.first, vertex.second};
    std::vector<Coord> ways;
    for (const Coord& c : ends) {
      bool seen = false;
      // Both signs are compared because x alone cannot tell up from down. From (0,0), ends (1,1),
      // (2,2) and (-1,-1) make two ways, so the vertex is even.
      for (const Coord& w : ways)
        if (orientation(v, c, w) == 0 && sign(c.x - v.x) == sign(w.x - v.x) &&
            sign(c.y - v.y) == sign(w.y - v.y)) {
          seen = true;
          break;
        }
      if (!seen) ways.push_back(c);
    }
    if (ways.size() % 2) odd.insert(vertex);
  }
  return odd;
}

}  // namespace quarn::geo
