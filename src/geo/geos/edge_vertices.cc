#include "geo/geos/edge_vertices.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quarn::geo {

namespace {

class VertexInserter {
 public:
  VertexInserter(GEOSContextHandle_t h, const GEOSGeometry* vertices)
      : h_(h), vertices_(vertices) {}

  GeosGeometry insert(const GEOSGeometry* g) {
    switch (GEOSGeomTypeId_r(h_, g)) {
      case GEOS_LINESTRING: return insert_line(g);
      case GEOS_POLYGON: return insert_polygon(g);
      case GEOS_MULTILINESTRING:
      case GEOS_MULTIPOLYGON:
      case GEOS_GEOMETRYCOLLECTION: return insert_members(g);
      default: return own(GEOSGeom_clone_r(h_, g));
    }
  }

 private:
  GEOSContextHandle_t h_;
  const GEOSGeometry* vertices_;

  GeosGeometry own(GEOSGeometry* g) const { return GeosGeometry(g, GeosGeometryDeleter{h_}); }

  // The vertices on the linework of `g` (its boundary for a polygon): few, found by GEOS's
  // exact location of points on lines, so that only they are tried against each edge.
  std::optional<std::vector<Coord>> candidates(const GEOSGeometry* linework) const {
    GeosGeometry on = own(GEOSIntersection_r(h_, linework, vertices_));
    if (!on) return std::nullopt;
    std::vector<Coord> out;
    int n = GEOSGetNumGeometries_r(h_, on.get());
    for (int i = 0; i < n; ++i) {
      const GEOSGeometry* point = GEOSGetGeometryN_r(h_, on.get(), i);
      if (GEOSGeomTypeId_r(h_, point) != GEOS_POINT || GEOSisEmpty_r(h_, point) == 1) continue;
      auto c = coordinates_of(h_, point);
      if (!c || c->size() != 1) return std::nullopt;
      out.push_back(c->front());
    }
    return out;
  }

  // The coordinates with each candidate inside a segment inserted there, in order along it.
  std::optional<std::vector<Coord>> inserted(const std::vector<Coord>& coords,
                                             const std::vector<Coord>& points) const {
    std::vector<Coord> out;
    for (std::size_t i = 0; i < coords.size(); ++i) {
      out.push_back(coords[i]);
      if (i + 1 == coords.size()) break;
      Coord a = coords[i], b = coords[i + 1];
      std::vector<Coord> inside;
      for (const Coord& p : points) {
        if (p == a || p == b || p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x) ||
            p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y))
          continue;
        int side = GEOSOrientationIndex_r(h_, a.x, a.y, b.x, b.y, p.x, p.y);
        if (side == 2) return std::nullopt;
        if (side == 0) inside.push_back(p);
      }
      auto distance = [&](const Coord& p) { return std::abs(p.x - a.x) + std::abs(p.y - a.y); };
      std::sort(inside.begin(), inside.end(),
                [&](const Coord& p, const Coord& q) { return distance(p) < distance(q); });
      inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
      out.insert(out.end(), inside.begin(), inside.end());
    }
    return out;
  }

  std::optional<std::vector<Coord>> inserted_into(const GEOSGeometry* line,
                                                  const std::vector<Coord>& points) const {
    auto coords = coordinates_of(h_, line);
    if (!coords) return std::nullopt;
    return inserted(*coords, points);
  }

  GeosGeometry insert_line(const GEOSGeometry* g) {
    auto points = candidates(g);
    if (!points) return own(nullptr);
    if (points->empty()) return own(GEOSGeom_clone_r(h_, g));
    auto coords = inserted_into(g, *points);
    GEOSCoordSequence* seq = coords ? coordinate_sequence(h_, *coords) : nullptr;
    return own(seq ? GEOSGeom_createLineString_r(h_, seq) : nullptr);
  }

  GeosGeometry insert_polygon(const GEOSGeometry* g) {
    if (GEOSisEmpty_r(h_, g) == 1) return own(GEOSGeom_clone_r(h_, g));
    GeosGeometry boundary = own(GEOSBoundary_r(h_, g));
    auto points = boundary ? candidates(boundary.get()) : std::nullopt;
    if (!points) return own(nullptr);
    if (points->empty()) return own(GEOSGeom_clone_r(h_, g));
    std::vector<const GEOSGeometry*> rings = {GEOSGetExteriorRing_r(h_, g)};
    int holes = GEOSGetNumInteriorRings_r(h_, g);
    for (int i = 0; i < holes; ++i) rings.push_back(GEOSGetInteriorRingN_r(h_, g, i));
    std::vector<GeosGeometry> made;
    for (const GEOSGeometry* ring : rings) {
      auto coords = inserted_into(ring, *points);
      GEOSCoordSequence* seq = coords ? coordinate_sequence(h_, *coords) : nullptr;
      made.push_back(own(seq ? GEOSGeom_createLinearRing_r(h_, seq) : nullptr));
      if (!made.back()) return own(nullptr);
    }
    std::vector<GEOSGeometry*> holes_made;
    for (std::size_t i = 1; i < made.size(); ++i) holes_made.push_back(made[i].release());
    // GEOS owns the rings from here on, also when it fails.
    return own(GEOSGeom_createPolygon_r(h_, made[0].release(), holes_made.data(),
                                        static_cast<unsigned int>(holes_made.size())));
  }

  GeosGeometry insert_members(const GEOSGeometry* g) {
    std::vector<GeosGeometry> members;
    int n = GEOSGetNumGeometries_r(h_, g);
    for (int i = 0; i < n; ++i) {
      members.push_back(insert(GEOSGetGeometryN_r(h_, g, i)));
      if (!members.back()) return own(nullptr);
    }
    std::vector<GEOSGeometry*> raw;
    for (auto& member : members) raw.push_back(member.release());
    // GEOS owns the members from here on, also when it fails.
    return own(GEOSGeom_createCollection_r(h_, GEOSGeomTypeId_r(h_, g), raw.data(),
                                           static_cast<unsigned int>(raw.size())));
  }
};

}  // namespace

GeosGeometry with_vertices_of(GEOSContextHandle_t h, const GEOSGeometry* g,
                              const GEOSGeometry* other) {
  GeosGeometry vertices(GEOSGeom_extractUniquePoints_r(h, other), GeosGeometryDeleter{h});
  if (!vertices) return GeosGeometry(nullptr, GeosGeometryDeleter{h});
  if (GEOSisEmpty_r(h, vertices.get()) == 1)
    return GeosGeometry(GEOSGeom_clone_r(h, g), GeosGeometryDeleter{h});
  return VertexInserter(h, vertices.get()).insert(g);
}

}  // namespace quarn::geo
