/*
 * Rebuilds a geometry with the vertices of another written into the edges they lie on. The other
 * geometry's vertices are collected and sorted once; an inserter then walks the first geometry by
 * kind, down through collections to single lines and rings, and makes these anew from their
 * lengthened coordinate lists. A null result means that a step failed, and it passes up through
 * the levels, so a caller gets a whole geometry or nothing.
 */
#include "geo/geos/edge_vertices.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "geo/geos/orientation.h"

namespace quarn::geo {

namespace {

// Holds one vertex list for the whole walk, shared by nested members. Its order matters:
// inserted() finds its candidates by binary search on x and could miss some in an unsorted list.
class VertexInserter {
 public:
  // `vertices` sorted by x, then y.
  VertexInserter(GEOSContextHandle_t h, std::vector<Coord> vertices)
      : h_(h), vertices_(std::move(vertices)) {}

  GeosGeometry insert(const GEOSGeometry* g) {
    switch (GEOSGeomTypeId_r(h_, g)) {
      case GEOS_LINESTRING: return insert_line(g);
      case GEOS_POLYGON: return insert_polygon(g);
      case GEOS_MULTILINESTRING:
      case GEOS_MULTIPOLYGON:
      case GEOS_GEOMETRYCOLLECTION: return insert_members(g);
      // Points and multipoints have no edges to split, so a copy is already the answer.
      default: return own(GEOSGeom_clone_r(h_, g));
    }
  }

 private:
  GEOSContextHandle_t h_;
  std::vector<Coord> vertices_;

  GeosGeometry own(GEOSGeometry* g) const { return GeosGeometry(g, GeosGeometryDeleter{h_}); }

  // The coordinates with each vertex that lies inside a segment inserted there, in order
  // along it; nothing when GEOS fails. Only the vertices in a segment's bounding box are
  // tried, found by their x in the sorted list.
  std::optional<std::vector<Coord>> inserted(const GEOSGeometry* line) const {
    auto coords = coordinates_of(h_, line);
    if (!coords) return std::nullopt;
    std::vector<Coord> out;
    for (std::size_t i = 0; i < coords->size(); ++i) {
      Coord a = (*coords)[i];
      out.push_back(a);
      if (i + 1 == coords->size()) break;
      Coord b = (*coords)[i + 1];
      double low_y = std::min(a.y, b.y), high_y = std::max(a.y, b.y);
      auto first = std::lower_bound(
          vertices_.begin(), vertices_.end(), std::min(a.x, b.x),
          [](const Coord& c, double x) { return c.x < x; });
      std::size_t start = out.size();
      for (auto it = first; it != vertices_.end() && it->x <= std::max(a.x, b.x); ++it) {
        const Coord& p = *it;
        // A vertex equal to an end is already in the list and would be doubled. On the segment
        // from (0, 0) to (4, 2), the vertex (1, 1) passes the box test but lies off the line,
        // while (2, 1) is kept.
        if (p == a || p == b || p.y < low_y || p.y > high_y) continue;
        if (orientation(a, b, p) == 0) out.push_back(p);
      }
      // Candidates arrive by growing x, which is backwards for a segment running left. Along a
      // segment x and y each move one way, so this sum grows with the way covered: from (4, 2) to
      // (0, 0), the vertex (2, 1) at 3 sorts before (1, 0.5) at 4.5.
      auto distance = [&](const Coord& p) { return std::abs(p.x - a.x) + std::abs(p.y - a.y); };
      std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                [&](const Coord& p, const Coord& q) { return distance(p) < distance(q); });
    }
    return out;
  }

  GeosGeometry insert_line(const GEOSGeometry* g) const {
    auto coords = inserted(g);
    GEOSCoordSequence* seq = coords ? coordinate_sequence(h_, *coords) : nullptr;
    // GEOS takes over the sequence with this call, so it is not destroyed here.
    return own(seq ? GEOSGeom_createLineString_r(h_, seq) : nullptr);
  }

  GeosGeometry insert_polygon(const GEOSGeometry* g) const {
    if (GEOSisEmpty_r(h_, g) == 1) return own(GEOSGeom_clone_r(h_, g));
    std::vector<const GEOSGeometry*> rings = {GEOSGetExteriorRing_r(h_, g)};
    int holes = GEOSGetNumInteriorRings_r(h_, g);
    for (int i = 0; i < holes; ++i) rings.push_back(GEOSGetInteriorRingN_r(h_, g, i));
    std::vector<GeosGeometry> made;
    for (const GEOSGeometry* ring : rings) {
      // The first and last coordinates stay in place and vertices go only between them, so a
      // closed ring stays closed.
      auto coords = inserted(ring);
      GEOSCoordSequence* seq = coords ? coordinate_sequence(h_, *coords) : nullptr;
      made.push_back(own(seq ? GEOSGeom_createLinearRing_r(h_, seq) : nullptr));
      if (!made.back()) return own(nullptr);
    }
    // Released only once all rings are made: until then an early return leaves them to their
    // GeosGeometry owners, which free them.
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

// The distinct vertices of `g`, sorted by x, then y; nothing when GEOS fails.
std::optional<std::vector<Coord>> sorted_vertices(GEOSContextHandle_t h, const GEOSGeometry* g) {
  GeosGeometry points(GEOSGeom_extractUniquePoints_r(h, g), GeosGeometryDeleter{h});
  if (!points) return std::nullopt;
  std::vector<Coord> out;
  int n = GEOSGetNumGeometries_r(h, points.get());
  for (int i = 0; i < n; ++i) {
    const GEOSGeometry* point = GEOSGetGeometryN_r(h, points.get(), i);
    if (GEOSisEmpty_r(h, point) == 1) continue;
    auto c = coordinates_of(h, point);
    if (!c || c->size() != 1) return std::nullopt;
    out.push_back(c->front());
  }
  // The search in inserted() relies on the order by x.
  std::sort(out.begin(), out.end(),
            [](const Coord& p, const Coord& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
  return out;
}

}  // namespace

GeosGeometry with_vertices_of(GEOSContextHandle_t h, const GEOSGeometry* g,
                              const GEOSGeometry* other) {
  auto vertices = sorted_vertices(h, other);
  if (!vertices) return GeosGeometry(nullptr, GeosGeometryDeleter{h});
  // With nothing to insert the answer is a copy, since null is kept for failure.
  if (vertices->empty()) return GeosGeometry(GEOSGeom_clone_r(h, g), GeosGeometryDeleter{h});
  return VertexInserter(h, std::move(*vertices)).insert(g);
}

}  // namespace quarn::geo
