#pragma once
// The side of a point relative to a directed line through two points, decided exactly for
// any finite doubles: a quick floating-point evaluation answers when its error bound allows,
// and otherwise the determinant is summed in integers from the doubles' own mantissas and
// exponents, so that no rounding ever turns a point on a line off it, or the other way round.
#include "geo/geometry.h"

namespace quarn::geo {

// 1 when `c` lies left of the line from `a` to `b` (a counter-clockwise turn), -1 when right,
// 0 when the three points are on one line (also when `a` equals `b`).
int orientation(const Coord& a, const Coord& b, const Coord& c);

}  // namespace quarn::geo
