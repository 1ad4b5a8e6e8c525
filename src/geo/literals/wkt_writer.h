#pragma once
// Writes a Geometry as WKT text: no blank before "(", none after ",", one between x and y;
// MULTIPOINT((x y),(x y)); a Line as LINESTRING; a Rect and a Triangle as their polygon.
// Empty values and empty members (lines, rings, polygons) are written EMPTY, never "()".
// Nothing for a value nested deeper than MAX_GEOMETRY_NESTING, or once the calling thread's
// cancel flag (util/cancel_flag.h) says stop.
#include <optional>
#include <string>

#include "geo/geometry.h"

namespace quarn::geo {

std::optional<std::string> write_wkt(const Geometry& geometry);

}  // namespace quarn::geo
