#pragma once
// Reads GeoJSON text (RFC 7946) into a Geometry: a geometry object gives that geometry, a
// Feature its geometry (nothing when it is null), a FeatureCollection a GeometryCollection
// of its features' geometries, leaving out null ones. A position's first two numbers are x
// and y, further numbers are ignored and fewer give nothing; a polygon without rings gets an
// empty exterior ring; rings are closed. Text that is not JSON, JSON that is not such an
// object, any geometry that does not convert, and nesting deeper than MAX_GEOMETRY_NESTING
// collections give nothing.
#include <optional>
#include <string_view>

#include "geo/geometry.h"

namespace quarn::geo {

std::optional<Geometry> read_geojson(std::string_view text);

}  // namespace quarn::geo
