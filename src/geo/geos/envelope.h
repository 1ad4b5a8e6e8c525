#pragma once
// The bounding rectangle of a geometry's coordinates, for the relations' prefilter.
#include "geo/geometry.h"

namespace quarn::geo {

struct Envelope {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool empty = true;    // no coordinates
  bool finite = true;   // every coordinate finite

  static Envelope of(const Geometry& geometry);

  // True only when both are non-empty and finite and share no point (touching rectangles
  // are not apart).
  bool apart_from(const Envelope& other) const;
};

}  // namespace quarn::geo
