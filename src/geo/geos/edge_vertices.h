#pragma once
// The vertices of one geometry written into the edges of another that hold them, so that an
// overlay of the latter passes through them exactly. GEOS rounds the crossing points that it
// adds when it merges the members of a collection, which turns the edges next to them a little
// off the members' own edges: a point lying exactly on such an edge would otherwise fall to
// either side of the merged boundary.
#include "geo/geos/geos_context.h"

namespace quarn::geo {

// `g` with each vertex of `other` that lies inside one of g's edges (decided exactly) added
// to that edge as a vertex, so with the same point set; nothing when GEOS fails.
GeosGeometry with_vertices_of(GEOSContextHandle_t h, const GEOSGeometry* g,
                              const GEOSGeometry* other);

}  // namespace quarn::geo
