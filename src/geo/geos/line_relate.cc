#include "geo/geos/line_relate.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "geo/geos/edge_vertices.h"
#include "geo/geos/line_boundary.h"
#include "geo/geos/line_cover.h"
#include "geo/geos/orientation.h"

namespace quarn::geo {

namespace {

bool less(const Coord& p, const Coord& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); }

void sort_unique(std::vector<Coord>& coords) {
  std::sort(coords.begin(), coords.end(), less);
  coords.erase(std::unique(coords.begin(), coords.end()), coords.end());
}

bool holds(const std::vector<Coord>& sorted, const Coord& c) {
  return std::binary_search(sorted.begin(), sorted.end(), c, less);
}

// The lines and the coordinates of the points of `g`, its members' too; false when GEOS fails.
bool collect(GEOSContextHandle_t h, const GEOSGeometry* g, std::vector<const GEOSGeometry*>& lines,
             std::vector<Coord>& points) {
  switch (GEOSGeomTypeId_r(h, g)) {
    case GEOS_POINT: {
      if (GEOSisEmpty_r(h, g) == 1) return true;
      auto c = coordinates_of(h, g);
      if (!c || c->size() != 1) return false;
      points.push_back(c->front());
      return true;
    }
    case GEOS_LINESTRING:
    case GEOS_LINEARRING: lines.push_back(g); return true;
    default: {
      int n = GEOSGetNumGeometries_r(h, g);
      for (int i = 0; i < n; ++i)
        if (!collect(h, GEOSGetGeometryN_r(h, g, i), lines, points)) return false;
      return true;
    }
  }
}

// The boundary of a collection's lines: the ends of their union, its own vertices (a point
// member's too) written into the edges that hold them first.
std::optional<std::set<CoordKey>> union_boundary(GEOSContextHandle_t h, const GEOSGeometry* g,
                                                 const std::vector<const GEOSGeometry*>& lines) {
  std::vector<GEOSGeometry*> copies;
  for (const GEOSGeometry* line : lines) {
    copies.push_back(GEOSGeom_clone_r(h, line));
    if (!copies.back()) {
      copies.pop_back();
      for (auto* made : copies) GEOSGeom_destroy_r(h, made);
      return std::nullopt;
    }
  }
  // GEOS owns the copies from here on, also when it fails.
  GeosGeometry all(GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, copies.data(),
                                               static_cast<unsigned>(copies.size())),
                   GeosGeometryDeleter{h});
  if (!all) return std::nullopt;
  GeosGeometry inserted = with_vertices_of(h, all.get(), g);
  if (!inserted) return std::nullopt;
  return odd_degree_vertices(h, inserted.get());
}


// An edge or a point of A or B with its bounding box, for the sweep that pairs those whose
// boxes meet.
struct Item {
  double min_x, max_x, min_y, max_y;
  std::uint32_t index;  // into the side's segments, or its points
  bool is_point;
  bool of_b;
};

void add_items(const PointsAndLines& side, bool of_b, std::vector<Item>& out) {
  for (std::uint32_t i = 0; i < side.segments.size(); ++i) {
    const Segment& s = side.segments[i];
    out.push_back({std::min(s.from.x, s.to.x), std::max(s.from.x, s.to.x),
                   std::min(s.from.y, s.to.y), std::max(s.from.y, s.to.y), i, false, of_b});
  }
  for (std::uint32_t i = 0; i < side.points.size(); ++i) {
    const Coord& p = side.points[i];
    out.push_back({p.x, p.x, p.y, p.y, i, true, of_b});
  }
}

using SegmentPair = std::pair<std::uint32_t, std::uint32_t>;  // (edge of A, edge of B)
using PointInside = std::pair<std::uint32_t, Coord>;          // (edge, point strictly inside)

class Relater {
 public:
  Relater(const PointsAndLines& a, const PointsAndLines& b) : a_(a), b_(b) {}

  RelateMatrix relate() {
    sweep();
    locate_vertices();
    if (m_.empty(RelateMatrix::II)) look_at_crossings();
    cover(a_, [](const SegmentPair& p) { return p.first; },
          [](const SegmentPair& p) { return p.second; }, b_, RelateMatrix::IE);
    cover(b_, [](const SegmentPair& p) { return p.second; },
          [](const SegmentPair& p) { return p.first; }, a_, RelateMatrix::EI);
    m_.entries[RelateMatrix::EE] = 3;
    return m_;
  }

 private:
  const PointsAndLines &a_, &b_;
  RelateMatrix m_;
  std::vector<Coord> a_on_b_, b_on_a_;  // vertices of one side found on the other's edges
  // Boundary points of one side strictly inside an edge of the other.
  std::vector<PointInside> a_boundary_inside_b_, b_boundary_inside_a_;
  std::vector<SegmentPair> collinear_, crossings_;

  // `value` (1 for dimension 0 and so on) where it is larger than the entry's.
  void raise(int row, int column, std::uint8_t value) {
    auto& entry = m_.entries[static_cast<std::size_t>(row * 3 + column)];
    entry = std::max(entry, value);
  }

  // Pairs every item with the other side's items whose boxes meet its own: the items by their
  // least x, each against the other side's items seen so far that reach that far.
  void sweep() {
    std::vector<Item> items;
    add_items(a_, false, items);
    add_items(b_, true, items);
    std::sort(items.begin(), items.end(),
              [](const Item& p, const Item& q) { return p.min_x < q.min_x; });
    std::vector<const Item*> active[2];
    for (const Item& item : items) {
      auto& others = active[item.of_b ? 0 : 1];
      std::erase_if(others, [&](const Item* o) { return o->max_x < item.min_x; });
      for (const Item* other : others)
        if (other->min_y <= item.max_y && item.min_y <= other->max_y)
          item.of_b ? meet(*other, item) : meet(item, *other);
      active[item.of_b ? 1 : 0].push_back(&item);
    }
  }

  void meet(const Item& x, const Item& y) {
    if (x.is_point && y.is_point) return;  // equal points are found as vertices
    if (x.is_point) {
      const Segment& t = b_.segments[y.index];
      const Coord& p = a_.points[x.index];
      if (orientation(t.from, t.to, p) == 0) a_on_b_.push_back(p);
      return;
    }
    const Segment& s = a_.segments[x.index];
    if (y.is_point) {
      const Coord& q = b_.points[y.index];
      if (orientation(s.from, s.to, q) == 0) b_on_a_.push_back(q);
      return;
    }
    meet_segments(x.index, s, y.index, b_.segments[y.index]);
  }

  // Two edges whose boxes meet: collinear, crossing at a point inside both, or meeting where
  // an end of one lies on the other (or not at all).
  void meet_segments(std::uint32_t i, const Segment& s, std::uint32_t j, const Segment& t) {
    const SegmentMeeting m = meeting(s, t);
    if (m.kind == SegmentMeeting::Kind::Apart) return;
    if (m.kind == SegmentMeeting::Kind::Crossing) {
      crossings_.emplace_back(i, j);
      return;
    }
    if (m.collinear()) {
      collinear_.emplace_back(i, j);
      if (overlap(s, t)) raise(0, 0, 2);
    }
    if (m.t_from_on_s) end_on(t.from, i, s, b_, b_on_a_, b_boundary_inside_a_);
    if (m.t_to_on_s) end_on(t.to, i, s, b_, b_on_a_, b_boundary_inside_a_);
    if (m.s_from_on_t) end_on(s.from, j, t, a_, a_on_b_, a_boundary_inside_b_);
    if (m.s_to_on_t) end_on(s.to, j, t, a_, a_on_b_, a_boundary_inside_b_);
  }

  // An end `p` of an edge of `side` on the line of edge `index` of the other side, `s`.
  static void end_on(const Coord& p, std::uint32_t index, const Segment& s,
                     const PointsAndLines& side, std::vector<Coord>& on,
                     std::vector<PointInside>& boundary_inside) {
    if (!in_box(p, s)) return;
    on.push_back(p);
    if (!(p == s.from) && !(p == s.to) && holds(side.boundary, p))
      boundary_inside.emplace_back(index, p);
  }

  // Each vertex where it lies in A and in B: one lying on the other side's edges or equal to
  // one of its vertices is on its boundary or in its interior, any other in its exterior.
  void locate_vertices() {
    sort_unique(a_on_b_);
    sort_unique(b_on_a_);
    auto place = [](const PointsAndLines& other, const std::vector<Coord>& on, const Coord& v) {
      if (!holds(on, v) && !holds(other.vertices, v)) return 2;
      return holds(other.boundary, v) ? 1 : 0;
    };
    for (const Coord& v : a_.vertices) raise(holds(a_.boundary, v) ? 1 : 0, place(b_, a_on_b_, v), 1);
    for (const Coord& v : b_.vertices) raise(place(a_, b_on_a_, v), holds(b_.boundary, v) ? 1 : 0, 1);
  }

  // A crossing inside two edges is a point of both interiors unless a boundary point of
  // either side lies there: one lying inside an edge of the other side and on the crossing
  // edge's line is that point.
  void look_at_crossings() {
    auto by_edge = [](const PointInside& p, const PointInside& q) { return p.first < q.first; };
    std::sort(a_boundary_inside_b_.begin(), a_boundary_inside_b_.end(), by_edge);
    std::sort(b_boundary_inside_a_.begin(), b_boundary_inside_a_.end(), by_edge);
    auto lies_there = [&](const std::vector<PointInside>& inside, std::uint32_t edge,
                          const Segment& line) {
      auto [first, last] = std::equal_range(inside.begin(), inside.end(),
                                            PointInside{edge, Coord{}}, by_edge);
      return std::any_of(first, last, [&](const PointInside& p) {
        return orientation(line.from, line.to, p.second) == 0;
      });
    };
    for (const auto& [i, j] : crossings_) {
      const Segment &s = a_.segments[i], &t = b_.segments[j];
      if (!lies_there(a_boundary_inside_b_, j, s) && !lies_there(b_boundary_inside_a_, i, t)) {
        raise(0, 0, 1);
        return;
      }
    }
  }

  // Raises `entry` to dimension 1 when an edge of `side` is not covered by the edges of
  // `other` on its line (those not covering it leave a stretch outside the other side).
  template <class Own, class Theirs>
  void cover(const PointsAndLines& side, Own own, Theirs theirs, const PointsAndLines& other,
             RelateMatrix::Entry entry) {
    if (side.segments.empty()) return;
    std::sort(collinear_.begin(), collinear_.end(),
              [&](const SegmentPair& p, const SegmentPair& q) { return own(p) < own(q); });
    std::vector<Segment> partners;
    std::size_t covered = 0;
    for (std::size_t k = 0; k < collinear_.size();) {
      std::uint32_t edge = own(collinear_[k]);
      partners.clear();
      for (; k < collinear_.size() && own(collinear_[k]) == edge; ++k)
        partners.push_back(other.segments[theirs(collinear_[k])]);
      if (segment_covered(side.segments[edge], partners)) ++covered;
    }
    if (covered < side.segments.size()) m_.entries[entry] = std::max<std::uint8_t>(m_[entry], 2);
  }
};

}  // namespace

bool PointsAndLines::on_boundary(const Coord& c) const { return holds(boundary, c); }

std::optional<PointsAndLines> read_points_and_lines(GEOSContextHandle_t h, const GEOSGeometry* g) {
  PointsAndLines out;
  std::vector<const GEOSGeometry*> lines;
  if (!collect(h, g, lines, out.points)) return std::nullopt;
  for (const GEOSGeometry* line : lines)
    if (!add_segments(h, line, out.segments)) return std::nullopt;
  if (!out.segments.empty()) {
    int type = GEOSGeomTypeId_r(h, g);
    auto boundary = type == GEOS_GEOMETRYCOLLECTION ? union_boundary(h, g, lines) : odd_ends(h, g);
    if (!boundary) return std::nullopt;
    for (const CoordKey& c : *boundary) out.boundary.push_back({c.first, c.second});
  }
  out.vertices = out.points;
  for (const Segment& s : out.segments) {
    out.vertices.push_back(s.from);
    out.vertices.push_back(s.to);
  }
  sort_unique(out.vertices);
  sort_unique(out.boundary);
  return out;
}

bool points_and_lines_only(GEOSContextHandle_t h, const GEOSGeometry* g) {
  switch (GEOSGeomTypeId_r(h, g)) {
    case GEOS_POLYGON:
    case GEOS_MULTIPOLYGON: return false;
    case GEOS_GEOMETRYCOLLECTION: {
      int n = GEOSGetNumGeometries_r(h, g);
      for (int i = 0; i < n; ++i)
        if (!points_and_lines_only(h, GEOSGetGeometryN_r(h, g, i))) return false;
      return true;
    }
    default: return true;
  }
}

bool lines_without_polygon(GEOSContextHandle_t h, const GEOSGeometry* g) {
  switch (GEOSGeomTypeId_r(h, g)) {
    case GEOS_POINT:
    case GEOS_MULTIPOINT:
    case GEOS_POLYGON:
    case GEOS_MULTIPOLYGON: return false;
    case GEOS_LINESTRING:
    case GEOS_LINEARRING: return GEOSisEmpty_r(h, g) == 0;
    default: {
      if (!points_and_lines_only(h, g)) return false;
      int n = GEOSGetNumGeometries_r(h, g);
      for (int i = 0; i < n; ++i)
        if (lines_without_polygon(h, GEOSGetGeometryN_r(h, g, i))) return true;
      return false;
    }
  }
}

std::optional<RelateMatrix> relate_points_and_lines(GEOSContextHandle_t h, const GEOSGeometry* a,
                                                    const GEOSGeometry* b) {
  auto pa = read_points_and_lines(h, a), pb = read_points_and_lines(h, b);
  if (!pa || !pb) return std::nullopt;
  return Relater(*pa, *pb).relate();
}

}  // namespace quarn::geo
