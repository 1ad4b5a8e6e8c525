#pragma once
// The boundary of lines under the two rules the relations use, found from the coordinates
// without computing a crossing point: the ends that an odd number of a MultiLineString's (or
// LineString's) members share (the mod-2 rule), and the vertices where an odd number of the
// edges of lines taken together meet (the boundary of their union).
#include <optional>
#include <set>
#include <utility>

#include "geo/geos/geos_context.h"

namespace quarn::geo {

using CoordKey = std::pair<double, double>;
inline CoordKey key(const Coord& c) { return {c.x, c.y}; }

// The ends of the LineStrings of `lines` (a LineString or a MultiLineString) that an odd
// number of them share; nothing when GEOS fails.
std::optional<std::set<CoordKey>> odd_ends(GEOSContextHandle_t h, const GEOSGeometry* lines);

// The vertices of the LineStrings of `lines` where an odd number of their edges meet: the ends
// of the lines' union that an odd number of its lines share, found without merging. Every
// vertex lying inside an edge must be a vertex of it (edge_vertices.h), so that the edges meet
// only at vertices or cross; two edges leaving a vertex the same way (on one line, and to the
// same side) count once. A crossing is no vertex: four edges meet there. Nothing when GEOS
// fails.
std::optional<std::set<CoordKey>> odd_degree_vertices(GEOSContextHandle_t h,
                                                      const GEOSGeometry* lines);

}  // namespace quarn::geo
