/*
 * Decides how segments meet and whether some cover another, using orientation signs and
 * comparisons of the input coordinates. For whole geometries, lines_cover flattens both sides
 * through add_segments and asks segment_covered about each edge, stopping at the first one left
 * bare. The pairwise tests stand apart from that path: in_box and overlap do not check that their
 * arguments share a line, so the caller must know it already.
 */
#include "geo/geos/line_cover.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geo/geos/orientation.h"

namespace quarn::geo {

bool in_box(const Coord& p, const Segment& s) {
  return std::min(s.from.x, s.to.x) <= p.x && p.x <= std::max(s.from.x, s.to.x) &&
         std::min(s.from.y, s.to.y) <= p.y && p.y <= std::max(s.from.y, s.to.y);
}

SegmentMeeting meeting(const Segment& s, const Segment& t) {
  int o1 = orientation(s.from, s.to, t.from), o2 = orientation(s.from, s.to, t.to);
  // The product is positive only when both ends of `t` lie strictly on one side; a zero goes on to
  // the later tests.
  if (o1 * o2 > 0) return {};
  int o3 = orientation(t.from, t.to, s.from), o4 = orientation(t.from, t.to, s.to);
  if (o3 * o4 > 0) return {};
  if (o1 != 0 && o2 != 0 && o3 != 0 && o4 != 0) return {.kind = SegmentMeeting::Kind::Crossing};
  // The flags speak of the other's line, not its extent: collinear segments 0 to 1 and 2 to 3 on
  // one axis also come out as Touching, so in_box or overlap must settle whether they really meet.
  return {.kind = SegmentMeeting::Kind::Touching, .t_from_on_s = o1 == 0, .t_to_on_s = o2 == 0,
          .s_from_on_t = o3 == 0, .s_to_on_t = o4 == 0};
}

bool overlap(const Segment& s, const Segment& t) {
  // Measuring along the longer axis keeps a vertical segment from shrinking to a single x value.
  bool along_x = std::abs(s.to.x - s.from.x) >= std::abs(s.to.y - s.from.y);
  auto at = [&](const Coord& c) { return along_x ? c.x : c.y; };
  double low = std::max(std::min(at(s.from), at(s.to)), std::min(at(t.from), at(t.to)));
  double high = std::min(std::max(at(s.from), at(s.to)), std::max(at(t.from), at(t.to)));
  return low < high;
}

bool add_segments(GEOSContextHandle_t h, const GEOSGeometry* g, std::vector<Segment>& out) {
  int type = GEOSGeomTypeId_r(h, g);
  if (type == GEOS_MULTILINESTRING) {
    int n = GEOSGetNumGeometries_r(h, g);
    for (int i = 0; i < n; ++i)
      if (!add_segments(h, GEOSGetGeometryN_r(h, g, i), out)) return false;
    return true;
  }
  // Other kinds add nothing and still succeed; a collection is not searched for lines.
  if (type != GEOS_LINESTRING && type != GEOS_LINEARRING) return true;
  auto coords = coordinates_of(h, g);
  if (!coords) return false;
  for (std::size_t i = 0; i + 1 < coords->size(); ++i)
    if (!((*coords)[i] == (*coords)[i + 1])) out.push_back({(*coords)[i], (*coords)[i + 1]});
  return true;
}

// The segments on the line of `s`, as intervals of the coordinate along which `s` is longer
// (on a line that is not parallel to that axis, their order along it is their order along
// the line).
bool segment_covered(const Segment& s, const std::vector<Segment>& others) {
  bool along_x = std::abs(s.to.x - s.from.x) >= std::abs(s.to.y - s.from.y);
  auto at = [&](const Coord& c) { return along_x ? c.x : c.y; };
  auto across = [&](const Coord& c) { return along_x ? c.y : c.x; };
  double low = std::min(at(s.from), at(s.to)), high = std::max(at(s.from), at(s.to));
  double side_low = std::min(across(s.from), across(s.to));
  double side_high = std::max(across(s.from), across(s.to));
  std::vector<std::pair<double, double>> overlaps;
  for (const Segment& t : others) {
    double a = std::min(at(t.from), at(t.to)), b = std::max(at(t.from), at(t.to));
    // Only a segment within the bounding box of `s` can lie on it.
    if (b <= low || a >= high || std::max(across(t.from), across(t.to)) < side_low ||
        std::min(across(t.from), across(t.to)) > side_high)
      continue;
    if (orientation(s.from, s.to, t.from) == 0 && orientation(s.from, s.to, t.to) == 0)
      overlaps.emplace_back(a, b);
  }
  std::sort(overlaps.begin(), overlaps.end());
  // Sorted by start, the intervals extend `reach` until a gap shows. For a segment from 0 to 10,
  // (0,4), (3,7) and (8,10) stop at 7, since 8 > 7, so it is not covered; an interval starting
  // exactly at 7 would carry on.
  double reach = low;
  for (const auto& [a, b] : overlaps) {
    if (a > reach) break;
    reach = std::max(reach, b);
  }
  return reach >= high;
}

std::optional<bool> lines_cover(GEOSContextHandle_t h, const GEOSGeometry* g,
                                const std::vector<const GEOSGeometry*>& others) {
  std::vector<Segment> edges, covering;
  if (!add_segments(h, g, edges)) return std::nullopt;
  for (const GEOSGeometry* other : others)
    if (!add_segments(h, other, covering)) return std::nullopt;
  // Each edge may be covered by pieces from several of the others together. Without edges in `g`
  // the answer is true.
  for (const Segment& s : edges)
    if (!segment_covered(s, covering)) return false;
  return true;
}

}  // namespace quarn::geo
