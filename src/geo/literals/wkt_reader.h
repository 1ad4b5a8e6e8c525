#pragma once
// Reads OGC well-known text into a Geometry: POINT, LINESTRING, POLYGON, MULTIPOINT (with or
// without parentheses around each point), MULTILINESTRING, MULTIPOLYGON and
// GEOMETRYCOLLECTION in any ASCII letter case, with the markers Z, M and ZM (after a blank
// or joined to the keyword; their values are dropped) and EMPTY, also for the members of
// multi-geometries and rings. POINT EMPTY reads as an empty MultiPoint; a MULTIPOINT with an
// EMPTY member, text after the geometry, collections nested deeper than
// MAX_GEOMETRY_NESTING, a ring that does not end where it starts and every other malformed
// text give nothing.
// Numbers: optional sign, digits with optional fraction and exponent (too large gives an
// infinity, too small zero), and inf, infinity and nan in any case. Nothing either once the
// calling thread's cancel flag (util/cancel_flag.h) says stop.
#include <optional>
#include <string_view>

#include "geo/geometry.h"

namespace quarn::geo {

std::optional<Geometry> read_wkt(std::string_view text);

}  // namespace quarn::geo
