/*
 * Computes the bounding box of a geometry and tells when two boxes prove their geometries
 * disjoint. One walk feeds the coordinates into a running box, while two flags record what its
 * bounds cannot show: that no coordinate has been added, or that something was left out. The test
 * answers true only for two complete, non-empty boxes, so false proves nothing.
 */
#include "geo/geos/envelope.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "util/overloaded.h"

namespace quarn::geo {

namespace {

void add(Envelope& e, const Coord& c) {
  // A NaN or infinite coordinate stays out of the bounds and clears the flag, which later
  // coordinates do not set again.
  if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
    e.finite = false;
    return;
  }
  if (e.empty) {
    e.min_x = e.max_x = c.x;
    e.min_y = e.max_y = c.y;
    e.empty = false;
    return;
  }
  e.min_x = std::min(e.min_x, c.x);
  e.max_x = std::max(e.max_x, c.x);
  e.min_y = std::min(e.min_y, c.y);
  e.max_y = std::max(e.max_y, c.y);
}

void add_all(Envelope& e, const std::vector<Coord>& coords) {
  for (const auto& c : coords) add(e, c);
}

void add_polygon(Envelope& e, const Polygon& p) {
  add_all(e, p.exterior.coords);
  for (const auto& r : p.interiors) add_all(e, r.coords);
}

// The outermost geometry is level 1 and each collection adds one, so a member at level 65 is not
// read.
void add_geometry(Envelope& e, const Geometry& g, std::size_t depth) {
  if (depth > MAX_GEOMETRY_NESTING) {
    e.finite = false;  // sends the pair down the full path, which refuses it
    return;
  }
  std::visit(util::Overloaded{
                 [&](const Point& p) { add(e, p.coord); },
                 [&](const Line& l) {
                   add(e, l.start);
                   add(e, l.end);
                 },
                 [&](const LineString& l) { add_all(e, l.coords); },
                 [&](const Polygon& p) { add_polygon(e, p); },
                 [&](const MultiPoint& m) { add_all(e, m.points); },
                 [&](const MultiLineString& m) {
                   for (const auto& l : m.members) add_all(e, l.coords);
                 },
                 [&](const MultiPolygon& m) {
                   for (const auto& p : m.members) add_polygon(e, p);
                 },
                 [&](const GeometryCollection& c) {
                   for (const auto& member : c.members) add_geometry(e, member, depth + 1);
                 },
                 [&](const Rect& r) {
                   // Two opposite corners already span the box.
                   add(e, r.min);
                   add(e, r.max);
                 },
                 [&](const Triangle& t) {
                   add(e, t.a);
                   add(e, t.b);
                   add(e, t.c);
                 },
             },
             g.value);
}

}  // namespace

Envelope Envelope::of(const Geometry& geometry) {
  Envelope e;
  add_geometry(e, geometry, 1);
  return e;
}

bool Envelope::apart_from(const Envelope& o) const {
  // The comparisons are strict, so boxes that touch are not apart: one ending at x = 1 and one
  // starting there give false.
  if (empty || o.empty || !finite || !o.finite) return false;
  return max_x < o.min_x || o.max_x < min_x || max_y < o.min_y || o.max_y < min_y;
}

}  // namespace quarn::geo
