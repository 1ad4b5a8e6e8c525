/*
 * Runs GEOS operations on geometries and brings the results back as plain coordinates. Overlays
 * and buffers convert their input, take ownership of the raw result and pass it through
 * polygonal_parts, which keeps only the polygons and turns their rings. A failed conversion or
 * operation gives nullopt, while a result without area gives a MultiPolygon with no members.
 */
#include "geo/geos/geos_ops.h"

#include <algorithm>
#include <vector>

namespace quarn::geo {

namespace {

// The shoelace sum, positive for a counter-clockwise ring. It does not add a closing edge, so the
// ring must repeat its first coordinate. For (0,0), (2,0), (2,1), (0,1), (0,0) the terms are 0, 2,
// 2 and 0, giving an area of 2.
double signed_area(const std::vector<Coord>& ring) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    sum += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
  return sum / 2;
}

LineString ring_coords(GEOSContextHandle_t h, const GEOSGeometry* ring) {
  return LineString{coordinates_of(h, ring).value_or(std::vector<Coord>{})};
}

// Walks nested collections depth first and appends each non-empty polygon to out; points and lines
// match no branch and are dropped. The rings and members that GEOS returns here still belong to g,
// so they must not be wrapped in an owning pointer.
void collect_polygons(GEOSContextHandle_t h, const GEOSGeometry* g, MultiPolygon& out,
                      std::size_t depth) {
  if (!g || depth > MAX_GEOMETRY_NESTING) return;
  int type = GEOSGeomTypeId_r(h, g);
  if (type == GEOS_POLYGON) {
    if (GEOSisEmpty_r(h, g) == 1) return;
    Polygon p;
    p.exterior = ring_coords(h, GEOSGetExteriorRing_r(h, g));
    int holes = GEOSGetNumInteriorRings_r(h, g);
    for (int i = 0; i < holes; ++i) p.interiors.push_back(ring_coords(h, GEOSGetInteriorRingN_r(h, g, i)));
    out.members.push_back(std::move(p));
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    int n = GEOSGetNumGeometries_r(h, g);
    for (int i = 0; i < n; ++i) collect_polygons(h, GEOSGetGeometryN_r(h, g, i), out, depth + 1);
  }
}

GeosGeometry owned(const GeosContext& c, GEOSGeometry* g) {
  return GeosGeometry(g, GeosGeometryDeleter{c.handle()});
}

}  // namespace

void normalise_orientation(MultiPolygon& polygons) {
  for (auto& p : polygons.members) {
    // Reversing a closed ring leaves it closed, and a ring of zero area stays as it is.
    if (signed_area(p.exterior.coords) < 0)
      std::reverse(p.exterior.coords.begin(), p.exterior.coords.end());
    for (auto& hole : p.interiors)
      if (signed_area(hole.coords) > 0) std::reverse(hole.coords.begin(), hole.coords.end());
  }
}

MultiPolygon polygonal_parts(const GeosContext& context, const GEOSGeometry* geometry) {
  MultiPolygon out;
  collect_polygons(context.handle(), geometry, out, 1);
  normalise_orientation(out);
  return out;
}

std::optional<MultiPolygon> overlay(const GeosContext& context, Overlay op, const Geometry& a,
                                    const Geometry& b) {
  auto ga = to_geos(context, a), gb = to_geos(context, b);
  if (!ga || !gb) return std::nullopt;
  auto h = context.handle();
  GEOSGeometry* r = nullptr;
  switch (op) {
    case Overlay::Union: r = GEOSUnion_r(h, ga.get(), gb.get()); break;
    case Overlay::Intersection: r = GEOSIntersection_r(h, ga.get(), gb.get()); break;
    case Overlay::Difference: r = GEOSDifference_r(h, ga.get(), gb.get()); break;
    case Overlay::SymDifference: r = GEOSSymDifference_r(h, ga.get(), gb.get()); break;
  }
  auto result = owned(context, r);
  if (!result) return std::nullopt;
  // Two unit squares that share just an edge intersect in a line, so their intersection is present
  // but has no members.
  return polygonal_parts(context, result.get());
}

std::optional<MultiPolygon> buffer(const GeosContext& context, const Geometry& g,
                                   double distance) {
  auto geos = to_geos(context, g);
  if (!geos) return std::nullopt;
  auto h = context.handle();
  GEOSBufferParams* params = GEOSBufferParams_create_r(h);
  if (!params) return std::nullopt;
  // A buffered point thus becomes a ring of 32 edges, whose midpoints lie about 0.5% of the
  // distance inside the true circle.
  GEOSBufferParams_setQuadrantSegments_r(h, params, 8);
  GEOSBufferParams_setEndCapStyle_r(h, params, GEOSBUF_CAP_ROUND);
  GEOSBufferParams_setJoinStyle_r(h, params, GEOSBUF_JOIN_ROUND);
  auto result = owned(context, GEOSBufferWithParams_r(h, geos.get(), params, distance));
  GEOSBufferParams_destroy_r(h, params);
  if (!result) return std::nullopt;
  return polygonal_parts(context, result.get());
}

std::optional<Coord> centroid(const GeosContext& context, const Geometry& g) {
  auto geos = to_geos(context, g);
  if (!geos) return std::nullopt;
  auto h = context.handle();
  auto c = owned(context, GEOSGetCentroid_r(h, geos.get()));
  // GEOSisEmpty_r answers 2 on failure, so comparing with 0 treats a failure like an empty
  // centroid.
  if (!c || GEOSisEmpty_r(h, c.get()) != 0) return std::nullopt;
  Coord out;
  if (!GEOSGeomGetX_r(h, c.get(), &out.x) || !GEOSGeomGetY_r(h, c.get(), &out.y))
    return std::nullopt;
  return out;
}

}  // namespace quarn::geo
