#pragma once
// Whether lines cover a line, decided exactly: a segment is covered where segments on its own
// line (by the exact orientation test) overlap it, and the overlaps are compared by their
// coordinates along it, which are the segments' own doubles. Crossings cover no length, so no
// crossing point is computed (and rounded).
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/geos/geos_context.h"

namespace quarn::geo {

struct Segment {
  Coord from, to;
};

// Whether `p` lies within the bounding box of `s` (for a point on its line: on it).
bool in_box(const Coord& p, const Segment& s);

// How two segments meet, by the side of each one's ends relative to the other's line (exact
// orientations): not at all (both ends of one strictly on one side of the other's line), by
// crossing at a point inside both, or by touching, where the ends that lie on the other's line
// say how (both ends of `t` on the line of `s`: the two are collinear).
struct SegmentMeeting {
  enum class Kind : std::uint8_t { Apart, Crossing, Touching };
  Kind kind = Kind::Apart;
  // When touching: the ends of each on the line of the other.
  bool t_from_on_s = false, t_to_on_s = false, s_from_on_t = false, s_to_on_t = false;
  bool collinear() const { return t_from_on_s && t_to_on_s; }
};

SegmentMeeting meeting(const Segment& s, const Segment& t);

// Whether collinear segments share a stretch: their ranges of the coordinate along which `s`
// is longer overlap in more than a point.
bool overlap(const Segment& s, const Segment& t);

// The segments of the lines of `g` (LineStrings, LinearRings and MultiLineStrings; other
// kinds have none), zero-length ones left out, appended to `out`; false when GEOS fails.
bool add_segments(GEOSContextHandle_t h, const GEOSGeometry* g, std::vector<Segment>& out);

// Whether the segments of `others` that lie on the line of `s` cover it (the others are
// passed over).
bool segment_covered(const Segment& s, const std::vector<Segment>& others);

// Whether the lines of `others` (LineStrings and MultiLineStrings; other kinds cover no length
// and are passed over) cover every edge of the lineal geometry `g`; nothing when GEOS fails.
std::optional<bool> lines_cover(GEOSContextHandle_t h, const GEOSGeometry* g,
                                const std::vector<const GEOSGeometry*>& others);

}  // namespace quarn::geo
