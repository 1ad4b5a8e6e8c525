#include "geo/geos/point_set_parts.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "geo/geos/edge_vertices.h"
#include "geo/geos/line_boundary.h"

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

using Piece = std::vector<Coord>;

// The pieces as one MultiLineString, their ends added to `ends`; null when GEOS fails.
GeosGeometry lines_of(GEOSContextHandle_t h, std::vector<Piece>::const_iterator first,
                      std::vector<Piece>::const_iterator last, std::set<CoordKey>& ends) {
  std::vector<GEOSGeometry*> lines;
  for (auto it = first; it != last; ++it) {
    GEOSCoordSequence* seq = coordinate_sequence(h, *it);
    GEOSGeometry* line = seq ? GEOSGeom_createLineString_r(h, seq) : nullptr;
    if (!line) {
      for (auto* made : lines) GEOSGeom_destroy_r(h, made);
      return GeosGeometry(nullptr, GeosGeometryDeleter{h});
    }
    lines.push_back(line);
    ends.insert(key(it->front()));
    ends.insert(key(it->back()));
  }
  // GEOS owns the lines from here on, also when it fails.
  return GeosGeometry(GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, lines.data(),
                                                  static_cast<unsigned>(lines.size())),
                      GeosGeometryDeleter{h});
}

}  // namespace

PointSetParts::PointSetParts(GEOSContextHandle_t h, const GEOSGeometry* g, bool by_parts,
                             const GEOSGeometry* other)
    : h_(h), input_(g) {
  if (!is_collection(h, g)) {
    classify(g);
    lines_as_given_ = by_parts && linear_ == g;
    if (!lines_as_given_) whole_ = g;
    return;
  }
  std::array<std::vector<GeosGeometry>, 3> members;
  if (!collect(h, g, members)) {
    failed_ = true;
    return;
  }
  if (members[2].empty()) {
    // Without a polygon nothing is merged: the lines are taken as given, under the rule of
    // merged lines (odd_degree_vertices), and a point on them is left to them.
    if (!group(members)) return;
    collection_lines_ = true;
    if (!linear_) {
      if (points_) whole_ = points_;
      return;
    }
    lines_as_given_ = GEOSisSimple_r(h, linear_) != 1;
    if (!lines_as_given_ && !points_) whole_ = linear_;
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
  if (merged) {
    for (auto& dimension : members) dimension.clear();
    if (!collect(h, merged.get(), members)) {
      failed_ = true;
      return;
    }
  }
  group(members);
}

bool PointSetParts::group(std::array<std::vector<GeosGeometry>, 3>& members) {
  constexpr std::array<int, 3> TYPES = {GEOS_MULTIPOINT, GEOS_MULTILINESTRING,
                                        GEOS_MULTIPOLYGON};
  std::array<const GEOSGeometry**, 3> slots = {&points_, &linear_, &areal_};
  for (int dimension = 0; dimension < 3; ++dimension) {
    if (members[dimension].empty()) continue;
    std::vector<GEOSGeometry*> raw;
    for (auto& member : members[dimension]) raw.push_back(member.release());
    members[dimension].clear();
    // GEOS owns the members from here on, also when it fails.
    GeosGeometry piece(GEOSGeom_createCollection_r(h_, TYPES[dimension], raw.data(),
                                                   static_cast<unsigned>(raw.size())),
                       GeosGeometryDeleter{h_});
    if (!piece) {
      failed_ = true;
      return false;
    }
    *slots[dimension] = keep(std::move(piece));
  }
  if (!points_ && !linear_ && !areal_) whole_ = input_;  // no non-empty member
  return true;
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
// boundary points (L's boundary: the ends that an odd number of its lines share) or the
// interior points. A touching point is on A's boundary, whatever L makes of it. Lines taken as
// given, whose edges may cross, are also cut where a point of L's boundary lies inside one,
// and their pieces are grouped into carriers that GEOS finds simple (add_simple_groups), so
// that GEOS never relates two crossing edges of one side together.
bool PointSetParts::split_lines(std::vector<Coord>& interior_points,
                                std::vector<Coord>& boundary_points) {
  std::set<CoordKey> touching;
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
  if (lines_as_given_ || collection_lines_) {
    // Every vertex of the geometry (a point member too) that lies inside an edge of L is
    // written into that edge.
    GeosGeometry inserted = with_vertices_of(h_, linear_, input_);
    if (!inserted) return false;
    lines = keep(std::move(inserted));
  }
  std::set<CoordKey> boundary;
  if (collection_lines_) {
    auto odd = odd_degree_vertices(h_, lines);
    if (!odd) return false;
    boundary = std::move(*odd);
    GeosGeometry vertices(GEOSGeom_extractUniquePoints_r(h_, lines), GeosGeometryDeleter{h_});
    if (!vertices) return false;
    int n = GEOSGetNumGeometries_r(h_, vertices.get());
    for (int i = 0; i < n; ++i) {
      auto c = coordinates_of(h_, GEOSGetGeometryN_r(h_, vertices.get(), i));
      if (!c || c->size() != 1) return false;
      line_vertices_.insert(key(c->front()));
    }
  } else {
    auto odd = odd_ends(h_, linear_);
    if (!odd) return false;
    boundary = std::move(*odd);
  }
  std::set<CoordKey> cuts = touching, ends;  // the pieces' ends
  cuts.insert(boundary.begin(), boundary.end());
  std::vector<Piece> pieces;
  int n = GEOSGetNumGeometries_r(h_, lines);
  for (int i = 0; i < n; ++i) {
    auto coords = coordinates_of(h_, GEOSGetGeometryN_r(h_, lines, i));
    if (!coords) return false;
    coords->erase(std::unique(coords->begin(), coords->end()), coords->end());
    std::size_t from = 0;
    for (std::size_t j = 1; j < coords->size(); ++j)
      if (j + 1 == coords->size() || cuts.contains(key((*coords)[j]))) {
        pieces.emplace_back(coords->begin() + static_cast<std::ptrdiff_t>(from),
                            coords->begin() + static_cast<std::ptrdiff_t>(j) + 1);
        from = j;
      }
  }
  if (pieces.empty()) return true;
  if (lines_as_given_) {
    if (!add_simple_groups(pieces, ends)) return false;
  } else {
    auto all = lines_of(h_, pieces.begin(), pieces.end(), ends);
    if (!all) return false;
    add(keep(std::move(all)), {{0, 0, 0}});
  }
  for (const CoordKey& end : ends) {
    if (touching.contains(end)) continue;
    (boundary.contains(end) ? boundary_points : interior_points)
        .push_back(Coord{end.first, end.second});
  }
  return true;
}

// The pieces as carriers that GEOS finds simple, so that no two edges of one carrier cross:
// a run of pieces that is not simple is halved until each half is, and a single piece that
// crosses itself is cut in two at its middle vertex (an end more where two pieces meet: an
// interior point, as no boundary point lies there).
bool PointSetParts::add_simple_groups(const std::vector<Piece>& pieces,
                                      std::set<CoordKey>& ends) {
  GeosGeometry group = lines_of(h_, pieces.begin(), pieces.end(), ends);
  if (!group) return false;
  if (GEOSisSimple_r(h_, group.get()) == 1 || (pieces.size() == 1 && pieces[0].size() == 2)) {
    add(keep(std::move(group)), {{0, 0, 0}});
    return true;
  }
  std::vector<Piece> first, second;
  if (pieces.size() > 1) {
    auto middle = pieces.begin() + static_cast<std::ptrdiff_t>(pieces.size() / 2);
    first.assign(pieces.begin(), middle);
    second.assign(middle, pieces.end());
  } else {
    const Piece& piece = pieces[0];
    auto middle = piece.begin() + static_cast<std::ptrdiff_t>(piece.size() / 2);
    first.emplace_back(piece.begin(), middle + 1);
    second.emplace_back(middle, piece.end());
  }
  return add_simple_groups(first, ends) && add_simple_groups(second, ends);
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
      if (!line_vertices_.contains(key(c->front()))) interior_points.push_back(c->front());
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
