#pragma once
// Whether lines cover a line, decided exactly: a segment is covered where segments on its own
// line (by GEOS's exact orientation test) overlap it, and the overlaps are compared by their
// coordinates along it, which are the segments' own doubles. Crossings cover no length, so no
// crossing point is computed (and rounded).
#include <optional>
#include <vector>

#include "geo/geos/geos_context.h"

namespace quarn::geo {

// Whether the lines of `others` (LineStrings and MultiLineStrings; other kinds cover no length
// and are passed over) cover every edge of the lineal geometry `g`; nothing when GEOS fails.
std::optional<bool> lines_cover(GEOSContextHandle_t h, const GEOSGeometry* g,
                                const std::vector<const GEOSGeometry*>& others);

}  // namespace quarn::geo
