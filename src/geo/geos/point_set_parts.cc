#include "geo/geos/point_set_parts.h"

#include <array>
#include <map>
#include <set>
#include <utility>

#include "geo/geos/edge_vertices.h"

namespace quarn::geo {

namespace {

bool is_collection(GEOSContextHandle_t h, const GEOSGeometry* g) {
  return GEOSGeomTypeId_r(h, g) == GEOS_GEOMETRYCOLLECTION;
}

// The dimension of a geometry of one kind: 0 for points, 1 for lines, 2 for polygons, -1 for
// a collection of mixed kinds.
int kind_dimension(int type) {
  switch (type) {
    case GEOS_POINT:
    case GEOS_MULTIPOINT: return 0;
    case GEOS_LINESTRING:
    case GEOS_LINEARRING:
    case GEOS_MULTILINESTRING: return 1;
    case GEOS_POLYGON:
    case GEOS_MULTIPOLYGON: return 2;
    default: return -1;
  }
}

// The members of a geometry, each simple and non-empty, grouped by dimension.
bool collect(GEOSContextHandle_t h, const GEOSGeometry* g,
             std::array<std::vector<GeosGeometry>, 3>& out) {
  int type = GEOSGeomTypeId_r(h, g);
  if (type != GEOS_POINT && type != GEOS_LINESTRING && type != GEOS_LINEARRING &&
      type != GEOS_POLYGON) {
    int n = GEOSGetNumGeometries_r(h, g);
    for (int i = 0; i < n; ++i)
      if (!collect(h, GEOSGetGeometryN_r(h, g, i), out)) return false;
    return true;
  }
  if (GEOSisEmpty_r(h, g) == 1) return true;
  auto& group = out[kind_dimension(type)];
  group.emplace_back(GEOSGeom_clone_r(h, g), GeosGeometryDeleter{h});
  return group.back() != nullptr;
}

using Key = std::pair<double, double>;
Key key(const Coord& c) { return {c.x, c.y}; }

// The ends of the lines that an odd number of them share: L's boundary under the mod-2 rule.
std::set<Key> odd_ends(GEOSContextHandle_t h, const GEOSGeometry* lines) {
  std::map<Key, int> ends;
  int n = GEOSGetNumGeometries_r(h, lines);
  for (int i = 0; i < n; ++i) {
    auto coords = coordinates_of(h, GEOSGetGeometryN_r(h, lines, i));
    if (!coords || coords->size() < 2) continue;
    ++ends[key(coords->front())];
    ++ends[key(coords->back())];
  }
  std::set<Key> odd;
  for (const auto& [end, count] : ends)
    if (count % 2) odd.insert(end);
  return odd;
}

}  // namespace

PointSetParts::PointSetParts(GEOSContextHandle_t h, const GEOSGeometry* g, bool by_parts,
                             const GEOSGeometry* other)
    : h_(h), input_(g) {
  if (!is_collection(h, g)) {
    classify(g);
    members_cross_ = by_parts && linear_ == g;
    if (!members_cross_) whole_ = g;
    return;
  }
  // Without the other's vertices (GEOS fails on them) the union is taken as it comes.
  const GEOSGeometry* source = g;
  if (GeosGeometry inserted = with_vertices_of(h, g, other)) source = keep(std::move(inserted));
  // GEOS cannot merge some invalid members (a self-crossing ring): they are then taken as
  // they are, grouped by dimension, as GEOS takes an invalid multi-geometry.
  GeosGeometry merged(GEOSUnaryUnion_r(h, source), GeosGeometryDeleter{h});
  merged_ = merged != nullptr;
  if (merged && (!is_collection(h, merged.get()) || GEOSisEmpty_r(h, merged.get()) == 1)) {
    whole_ = keep(std::move(merged));
    classify(whole_);
    return;
  }
  std::array<std::vector<GeosGeometry>, 3> by_dimension;
  if (!collect(h, merged ? merged.get() : source, by_dimension)) {
    failed_ = true;
    return;
  }
  constexpr std::array<int, 3> TYPES = {GEOS_MULTIPOINT, GEOS_MULTILINESTRING,
                                        GEOS_MULTIPOLYGON};
  std::array<const GEOSGeometry**, 3> slots = {&points_, &linear_, &areal_};
  for (int dimension = 0; dimension < 3; ++dimension) {
    if (by_dimension[dimension].empty()) continue;
    std::vector<GEOSGeometry*> members;
    for (auto& member : by_dimension[dimension]) members.push_back(member.release());
    // GEOS owns the members from here on, also when it fails.
    GeosGeometry piece(GEOSGeom_createCollection_r(h, TYPES[dimension], members.data(),
                                                   static_cast<unsigned>(members.size())),
                       GeosGeometryDeleter{h});
    if (!piece) {
      failed_ = true;
      return;
    }
    *slots[dimension] = keep(std::move(piece));
  }
  if (!points_ && !linear_ && !areal_) whole_ = g;  // no non-empty member
}

void PointSetParts::classify(const GEOSGeometry* g) {
  if (GEOSisEmpty_r(h_, g) == 1) return;
  switch (kind_dimension(GEOSGeomTypeId_r(h_, g))) {
    case 0: points_ = g; break;
    case 1: linear_ = g; break;
    case 2: areal_ = g; break;
    default: failed_ = true;
  }
}

const GEOSGeometry* PointSetParts::keep(GeosGeometry g) {
  owned_.push_back(std::move(g));
  return owned_.back().get();
}

void PointSetParts::add(const GEOSGeometry* carrier, std::vector<PointSetPart> parts) {
  for (auto& part : parts) {
    part.carrier = carriers_.size();
    parts_.push_back(part);
  }
  carriers_.push_back(carrier);
}

// L as its lines cut at the points where they touch A, related under the endpoint rule so
// that their interiors leave out every end; the ends that are no touching point go to the
// interior points (an even number of lines meet there) or the boundary points (an odd one).
// A touching point is on A's boundary, whatever L makes of it. Lines whose members cross are
// also cut where an end of L's boundary lies inside one (a cut adds two ends there, so the
// count stays odd), and each member's pieces are a carrier of their own, so that GEOS never
// relates two crossing members together.
bool PointSetParts::split_lines(std::vector<Coord>& interior_points,
                                std::vector<Coord>& boundary_points) {
  std::set<Key> touching;
  if (areal_ && merged_) {
    GeosGeometry vertices(GEOSGeom_extractUniquePoints_r(h_, linear_), GeosGeometryDeleter{h_});
    if (!vertices) return false;
    GeosGeometry on(GEOSIntersection_r(h_, vertices.get(), areal_), GeosGeometryDeleter{h_});
    if (!on) return false;
    int n = GEOSGetNumGeometries_r(h_, on.get());
    for (int i = 0; i < n; ++i) {
      const GEOSGeometry* point = GEOSGetGeometryN_r(h_, on.get(), i);
      if (GEOSisEmpty_r(h_, point) == 1) continue;
      auto c = coordinates_of(h_, point);
      if (!c || c->size() != 1) return false;
      touching.insert(key(c->front()));
    }
  }
  const GEOSGeometry* lines = linear_;
  std::set<Key> cuts = touching;
  if (members_cross_) {
    // Every vertex of L lying inside an edge of another member is written into that edge, so
    // that the ends of L's boundary are vertices wherever they lie.
    GeosGeometry inserted = with_vertices_of(h_, linear_, linear_);
    if (!inserted) return false;
    lines = keep(std::move(inserted));
    cuts.merge(odd_ends(h_, linear_));
  }
  std::map<Key, int> ends;
  std::vector<std::vector<GEOSGeometry*>> groups(1);
  auto release = [&] {
    for (auto& group : groups)
      for (auto* line : group) GEOSGeom_destroy_r(h_, line);
    return false;
  };
  auto add_line = [&](const std::vector<Coord>& coords, std::size_t from, std::size_t to) {
    ++ends[key(coords[from])];
    ++ends[key(coords[to])];
    GEOSCoordSequence* seq = coordinate_sequence(
        h_, std::vector<Coord>(coords.begin() + static_cast<std::ptrdiff_t>(from),
                               coords.begin() + static_cast<std::ptrdiff_t>(to) + 1));
    GEOSGeometry* line = seq ? GEOSGeom_createLineString_r(h_, seq) : nullptr;
    if (line) groups.back().push_back(line);
    return line != nullptr;
  };
  int n = GEOSGetNumGeometries_r(h_, lines);
  for (int i = 0; i < n; ++i) {
    auto coords = coordinates_of(h_, GEOSGetGeometryN_r(h_, lines, i));
    if (!coords) return release();
    if (coords->size() < 2) continue;
    if (members_cross_ && !groups.back().empty()) groups.emplace_back();
    std::size_t from = 0;
    for (std::size_t j = 1; j < coords->size(); ++j)
      if (j + 1 == coords->size() || cuts.contains(key((*coords)[j]))) {
        if (!add_line(*coords, from, j)) return release();
        from = j;
      }
  }
  for (auto& group : groups) {
    // GEOS owns the group's lines from here on, also when it fails.
    GeosGeometry cut(GEOSGeom_createCollection_r(h_, GEOS_MULTILINESTRING, group.data(),
                                                 static_cast<unsigned>(group.size())),
                     GeosGeometryDeleter{h_});
    group.clear();
    if (!cut) return release();
    add(keep(std::move(cut)), {{0, 0, 0}});
  }
  for (const auto& [end, count] : ends) {
    if (touching.contains(end)) continue;
    (count % 2 ? boundary_points : interior_points).push_back(Coord{end.first, end.second});
  }
  return true;
}

bool PointSetParts::split() {
  if (failed_) return false;
  if (!carriers_.empty()) return true;
  if (areal_) add(areal_, {{0, 0, 0}, {0, 1, 1}});
  std::vector<Coord> interior_points, boundary_points;
  if (linear_ && !split_lines(interior_points, boundary_points)) return false;
  if (points_) {
    int n = GEOSGetNumGeometries_r(h_, points_);
    for (int i = 0; i < n; ++i) {
      const GEOSGeometry* point = GEOSGetGeometryN_r(h_, points_, i);
      if (GEOSisEmpty_r(h_, point) == 1) continue;
      auto c = coordinates_of(h_, point);
      if (!c || c->size() != 1) return false;
      interior_points.push_back(c->front());
    }
  }
  for (int location = 0; location < 2; ++location) {
    const auto& coords = location == 0 ? interior_points : boundary_points;
    if (coords.empty()) continue;
    std::vector<GEOSGeometry*> points;
    for (const Coord& c : coords) {
      GEOSGeometry* point = GEOSGeom_createPointFromXY_r(h_, c.x, c.y);
      if (!point) {
        for (auto* made : points) GEOSGeom_destroy_r(h_, made);
        return false;
      }
      points.push_back(point);
    }
    // GEOS owns the points from here on, also when it fails.
    GeosGeometry multi(GEOSGeom_createCollection_r(h_, GEOS_MULTIPOINT, points.data(),
                                                   static_cast<unsigned>(points.size())),
                       GeosGeometryDeleter{h_});
    if (!multi) return false;
    add(keep(std::move(multi)), {{0, 0, location}});
  }
  if (carriers_.empty()) carriers_.push_back(whole_ ? whole_ : input_);
  return true;
}

}  // namespace quarn::geo
