#pragma once
// Geometry operations done by GEOS for the measures, constructive and engine functions:
// polygon overlays and buffers returned as normalised MultiPolygons, centroids, the planar
// intersects test and closest points. Each gives nothing where GEOS fails.
#include <optional>

#include "geo/geometry.h"
#include "geo/geos/geos_context.h"

namespace quarn::geo {

// Rings of every polygon turned counter-clockwise (exteriors) and clockwise (holes).
void normalise_orientation(MultiPolygon& polygons);

// The polygonal parts of a GEOS geometry as a MultiPolygon with normalised rings.
MultiPolygon polygonal_parts(const GeosContext& context, const GEOSGeometry* geometry);

enum class Overlay { Union, Intersection, Difference, SymDifference };
std::optional<MultiPolygon> overlay(const GeosContext& context, Overlay op, const Geometry& a,
                                    const Geometry& b);

// A buffer with round joins and ends (8 segments per quadrant).
std::optional<MultiPolygon> buffer(const GeosContext& context, const Geometry& g,
                                   double distance);

// The planar centroid; nothing for an empty geometry.
std::optional<Coord> centroid(const GeosContext& context, const Geometry& g);

}  // namespace quarn::geo
