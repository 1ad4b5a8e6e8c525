#include "geo/geos/area_edges.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "geo/geos/orientation.h"

namespace quarn::geo {

namespace {

constexpr std::size_t FANOUT = 8;
// Levels enough for 8^20 edges, more than memory holds.
constexpr std::size_t MAX_LEVELS = 21;

// Whether, `c` lying on the line through `p` and `q`, it lies on the same side of `p` as `q`.
bool same_direction(const Coord& p, const Coord& q, const Coord& c) {
  return (q.x > p.x) == (c.x > p.x) && (q.x < p.x) == (c.x < p.x) && (q.y > p.y) == (c.y > p.y) &&
         (q.y < p.y) == (c.y < p.y);
}

}  // namespace

EdgeBox EdgeBox::of(const Segment& s) {
  return {std::min(s.from.x, s.to.x), std::min(s.from.y, s.to.y), std::max(s.from.x, s.to.x),
          std::max(s.from.y, s.to.y)};
}

std::optional<AreaEdges> AreaEdges::of(GEOSContextHandle_t h, const GEOSGeometry* g) {
  int type = GEOSGeomTypeId_r(h, g);
  if ((type != GEOS_POLYGON && type != GEOS_MULTIPOLYGON) || GEOSisEmpty_r(h, g) != 0)
    return std::nullopt;
  AreaEdges out;
  int polygons = type == GEOS_POLYGON ? 1 : GEOSGetNumGeometries_r(h, g);
  for (int i = 0; i < polygons; ++i) {
    const GEOSGeometry* polygon = type == GEOS_POLYGON ? g : GEOSGetGeometryN_r(h, g, i);
    if (!polygon) return std::nullopt;
    if (GEOSisEmpty_r(h, polygon) != 0) continue;
    const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, polygon);
    int holes = GEOSGetNumInteriorRings_r(h, polygon);
    if (!shell || holes < 0 || !out.add_ring(h, shell, true)) return std::nullopt;
    for (int k = 0; k < holes; ++k) {
      const GEOSGeometry* hole = GEOSGetInteriorRingN_r(h, polygon, k);
      if (!hole || !out.add_ring(h, hole, false)) return std::nullopt;
    }
  }
  if (out.edges_.empty()) return std::nullopt;
  out.index();
  return out;
}

// The ring's edges, zero-length ones left out. A ring runs counter-clockwise where it turns
// left at its lowest vertex (the leftmost of the lowest), which is a corner of its hull; the
// interior lies left of a shell that runs so, and right of such a hole.
bool AreaEdges::add_ring(GEOSContextHandle_t h, const GEOSGeometry* ring, bool shell) {
  auto coords = coordinates_of(h, ring);
  if (!coords) return false;
  coords->erase(std::unique(coords->begin(), coords->end()), coords->end());
  if (coords->size() < 4 || !(coords->front() == coords->back())) return false;
  std::size_t n = coords->size() - 1;  // vertices, the closing one left out
  std::size_t lowest = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const Coord &c = (*coords)[i], &low = (*coords)[lowest];
    if (c.y < low.y || (c.y == low.y && c.x < low.x)) lowest = i;
  }
  int turn = orientation((*coords)[(lowest + n - 1) % n], (*coords)[lowest],
                         (*coords)[(lowest + 1) % n]);
  if (turn == 0) return false;
  bool interior_left = (turn > 0) == shell;
  for (std::size_t i = 0; i < n; ++i)
    edges_.push_back({{(*coords)[i], (*coords)[i + 1]}, interior_left});
  return true;
}

void AreaEdges::index() {
  std::vector<EdgeBox> boxes;
  for (const Edge& e : edges_) boxes.push_back(EdgeBox::of(e.segment));
  levels_.push_back(std::move(boxes));
  while (levels_.back().size() > FANOUT) {
    const std::vector<EdgeBox>& below = levels_.back();
    std::vector<EdgeBox> above;
    for (std::size_t i = 0; i < below.size(); i += FANOUT) {
      EdgeBox box = below[i];
      for (std::size_t j = i + 1; j < std::min(i + FANOUT, below.size()); ++j)
        box = {std::min(box.min_x, below[j].min_x), std::min(box.min_y, below[j].min_y),
               std::max(box.max_x, below[j].max_x), std::max(box.max_y, below[j].max_y)};
      above.push_back(box);
    }
    levels_.push_back(std::move(above));
  }
}

void AreaEdges::edges_meeting(const EdgeBox& box, std::vector<std::uint32_t>& out) const {
  // Boxes to look at, as (level, index). The top level holds at most FANOUT boxes and each box
  // taken out puts back at most FANOUT, so the boxes waiting never outnumber FANOUT for each
  // level.
  std::array<std::pair<std::size_t, std::size_t>, FANOUT * MAX_LEVELS> pending;
  std::size_t waiting = 0;
  for (std::size_t i = 0; i < levels_.back().size(); ++i)
    pending[waiting++] = {levels_.size() - 1, i};
  while (waiting > 0) {
    auto [level, i] = pending[--waiting];
    if (!levels_[level][i].meets(box)) continue;
    if (level == 0) {
      out.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    for (std::size_t j = i * FANOUT; j < std::min((i + 1) * FANOUT, levels_[level - 1].size()); ++j)
      pending[waiting++] = {level - 1, j};
  }
}

// The parity of the edges that cross the ray from `p` toward growing x: an edge counts when
// one end lies above the ray's line and the other not, and `p` lies left of it going upward.
Place AreaEdges::locate(const Coord& p) const {
  std::vector<std::uint32_t> near;
  edges_meeting({p.x, p.y, std::numeric_limits<double>::infinity(), p.y}, near);
  bool inside = false;
  for (std::uint32_t i : near) {
    const Segment& s = edges_[i].segment;
    int turn = orientation(s.from, s.to, p);
    if (turn == 0 && in_box(p, s)) return Place::Boundary;
    if ((s.from.y > p.y) != (s.to.y > p.y) && (s.to.y > s.from.y ? turn > 0 : turn < 0))
      inside = !inside;
  }
  return inside ? Place::Interior : Place::Exterior;
}

// The edges through `p` as spokes from it, each with the side of the interior. Along a spoke
// pointing toward `q` the segment runs on the boundary; otherwise it lies just
// counter-clockwise of the spoke that turning clockwise from it meets first: the spokes right
// of the direction come first (the one furthest left of them first), then one pointing
// opposite, then those left of it.
std::optional<Place> AreaEdges::leaving(const Coord& p, const Coord& q,
                                        const std::vector<std::uint32_t>& through) const {
  struct Spoke {
    Coord end;
    bool interior_left;
    int half;  // 0 right of p→q, 1 opposite to it, 2 left of it
  };
  std::optional<Spoke> first;
  auto consider = [&](const Coord& end, bool interior_left) {
    int turn = orientation(p, q, end);
    if (turn == 0 && same_direction(p, q, end)) return true;
    Spoke spoke{end, interior_left, turn < 0 ? 0 : turn == 0 ? 1 : 2};
    if (!first || spoke.half < first->half ||
        (spoke.half == first->half && orientation(p, first->end, end) > 0))
      first = spoke;
    return false;
  };
  for (std::uint32_t i : through) {
    const Edge& e = edges_[i];
    bool along = false;
    if (!(e.segment.from == p)) along |= consider(e.segment.from, !e.interior_left);
    if (!(e.segment.to == p)) along |= consider(e.segment.to, e.interior_left);
    if (along) return Place::Boundary;
  }
  if (!first) return std::nullopt;
  return first->interior_left ? Place::Interior : Place::Exterior;
}

Place AreaEdges::side(std::uint32_t index, const Coord& c) const {
  const Edge& e = edges_[index];
  bool left = orientation(e.segment.from, e.segment.to, c) > 0;
  return left == e.interior_left ? Place::Interior : Place::Exterior;
}

}  // namespace quarn::geo
