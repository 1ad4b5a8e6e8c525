#pragma once
// Writes a Geometry as one GeoJSON object without white space: "type" first, then
// "coordinates" (or "geometries"), numbers in the JSON form. A Line is a LineString, a Rect
// and a Triangle the Polygon of their ring; empty sequences are []. Nothing for a value
// nested deeper than MAX_GEOMETRY_NESTING, or once the calling thread's cancel flag
// (util/cancel_flag.h) says stop.
#include <optional>
#include <string>

#include "geo/geometry.h"

namespace quarn::geo {

std::optional<std::string> write_geojson(const Geometry& geometry);

}  // namespace quarn::geo
