#pragma once
// Reads GeoJSON text (RFC 7946) into a Geometry: a geometry object gives that geometry, a
// Feature its geometry (nothing when it is null), a FeatureCollection a GeometryCollection
// of its features' geometries, leaving out null ones. A position's first two numbers are x
// and y, further numbers are ignored and fewer give nothing; a polygon without rings gets an
// empty exterior ring. Text that is not JSON, JSON that is not such an object, any geometry
// that does not convert (a ring that does not end where it starts included), and nesting
// deeper than MAX_GEOMETRY_NESTING collections give nothing. Nothing either once the calling thread's cancel flag
// (util/cancel_flag.h) says stop.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "geo/geometry.h"

namespace quarn::geo {

std::optional<Geometry> read_geojson(std::string_view text);

// Text from which a JSON parse watches the calling thread's cancel flag (a parse of a few
// megabytes takes a tenth of a second); shorter texts are parsed without the watch's cost.
inline constexpr std::size_t WATCHED_PARSE_BYTES = std::size_t{1} << 20;

// The JSON value of a text; nothing for text that is not JSON, or once the calling thread's
// cancel flag said stop.
std::optional<nlohmann::json> parse_json(std::string_view text);

}  // namespace quarn::geo
