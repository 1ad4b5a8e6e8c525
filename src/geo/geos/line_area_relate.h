#pragma once
// The DE-9IM matrix of points and lines against an area, decided exactly from the coordinates:
// with the exact orientation test and comparisons of coordinates, and no crossing point ever
// computed. Each edge of the lines is cut by the points where it meets the area's boundary
// (where it crosses an edge inside both, or passes a vertex, or has an end on the boundary),
// and each piece lies wholly in the interior, on the boundary or in the exterior. Where a piece
// lies is known next to the point it starts from, without the order of the points along the
// edge: from that point's place when it lies off the boundary, else from the edges through it
// (area_edges.h). Where the edge ends, when that is off the boundary, is where it starts plus
// the change at each cutting point (each the place after it less the place before it), since
// the changes of the pieces in between cancel; so one point-in-area test serves each run of
// connected edges. A crossing is a point of the lines' interior unless a boundary point of
// theirs lies there, and the area's boundary lies outside the lines unless their collinear
// edges cover each of its edges (line_cover.h).
#include <optional>

#include "geo/geos/area_edges.h"
#include "geo/geos/line_relate.h"
#include "geo/geos/relate_matrix.h"

namespace quarn::geo {

// The matrix of A, points and lines holding at least one edge, against the area B; nothing
// when A has no edge, or when the places found next to the cutting points of an edge do not
// add up (as on an area that GEOS finds valid while its exact rings cross).
std::optional<RelateMatrix> relate_to_area(const PointsAndLines& a, const AreaEdges& b);

}  // namespace quarn::geo
