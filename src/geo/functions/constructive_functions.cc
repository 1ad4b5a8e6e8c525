/*
 * Computes centroid, envelope, convex hull and the polygon set operations on geometry literals.
 * The entry points check the argument count, read the literals, compute on plain coordinates or
 * through the GEOS context from thread_geos_context(), and write the result as a literal.
 * One-argument functions answer in GeoJSON when their argument is GeoJSON; set operations do so
 * when both are. A wrong count, unreadable input or failed computation gives nothing.
 */
#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "geo/functions/library_functions.h"
#include "geo/geos/envelope.h"
#include "geo/geos/geos_ops.h"
#include "geo/literals/geometry_literal.h"
#include "geo/vocabulary.h"
#include "util/overloaded.h"

namespace quarn::geo {

namespace {

bool is_geojson(const rdf::Term& t) { return t.is_literal() && t.datatype() == GEOJSON_LITERAL; }

// Appends coordinates in storage order, including the repeated closing vertex of a ring, so the
// output can hold duplicates. Callers start at depth 1, and each nested collection adds one, which
// bounds the recursion.
void collect(const Geometry& g, std::vector<Coord>& out, std::size_t depth) {
  if (depth > MAX_GEOMETRY_NESTING) return;
  auto ring = [&](const LineString& l) { out.insert(out.end(), l.coords.begin(), l.coords.end()); };
  auto polygon = [&](const Polygon& p) {
    ring(p.exterior);
    for (const auto& r : p.interiors) ring(r);
  };
  std::visit(util::Overloaded{
                 [&](const Point& p) { out.push_back(p.coord); },
                 [&](const Line& l) {
                   out.push_back(l.start);
                   out.push_back(l.end);
                 },
                 [&](const LineString& l) { ring(l); },
                 [&](const Polygon& p) { polygon(p); },
                 [&](const MultiPoint& m) { out.insert(out.end(), m.points.begin(), m.points.end()); },
                 [&](const MultiLineString& m) {
                   for (const auto& l : m.members) ring(l);
                 },
                 [&](const MultiPolygon& m) {
                   for (const auto& p : m.members) polygon(p);
                 },
                 [&](const GeometryCollection& c) {
                   for (const auto& member : c.members) collect(member, out, depth + 1);
                 },
                 [&](const Rect& r) { polygon(rect_polygon(r)); },
                 [&](const Triangle& t) { polygon(triangle_polygon(t)); },
             },
             g.value);
}

// Positive when c lies left of the line from a to b, negative when right, zero when the three are
// collinear. hull_ring depends on these signs.
int orientation(Coord a, Coord b, Coord c) {
  return GEOSOrientationIndex_r(thread_geos_context().handle(), a.x, a.y, b.x, b.y, c.x, c.y);
}

// Orders by x, then by y. With this order the first and last sorted points are extreme vertices of
// the hull.
bool lexically_less(const Coord& a, const Coord& b) {
  return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// The hull's ring: closed and counter-clockwise; only extreme vertices kept. The caller makes
// sure every coordinate is finite, so the sort sees a total order.
std::vector<Coord> hull_ring(std::vector<Coord> points) {
  std::sort(points.begin(), points.end(), lexically_less);
  std::vector<Coord> ring;
  // Up to three points need no chain. Of three collinear points the middle one in sorted order
  // goes, leaving the two ends; a clockwise triple has two points swapped to turn it
  // counter-clockwise. A single point is doubled so that the ring is already closed.
  if (points.size() < 4) {
    if (points.size() == 3 && orientation(points[0], points[1], points[2]) == 0)
      points.erase(points.begin() + 1);
    if (points.size() == 1) points.push_back(points.front());
    if (points.size() == 3 && orientation(points[0], points[1], points[2]) < 0)
      std::swap(points[1], points[2]);
    ring = points;
  } else {
    // std::unique drops only adjacent equals, so it relies on the sort above.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // Monotone chain: lower hull left to right, then upper hull right to left, keeping only
    // strict left turns.
    std::vector<Coord> h;
    for (int pass = 0; pass < 2; ++pass) {
      // Pops in this pass stop at start, so the upper hull cannot eat into the finished lower one.
      // For the unit square the first pass drops (0,1) on reaching (1,0) and leaves (0,0), (1,0);
      // the second adds (1,1), (0,1).
      std::size_t start = h.size();
      for (const Coord& p : points) {
        while (h.size() >= start + 2 && orientation(h[h.size() - 2], h.back(), p) <= 0) h.pop_back();
        h.push_back(p);
      }
      // The last point of a pass is the first of the next, so it is removed here to avoid a
      // repeat. When all points were equal, both passes end empty, which the fallback below
      // handles.
      h.pop_back();
      std::reverse(points.begin(), points.end());
    }
    ring = h.empty() ? std::vector<Coord>{points.front()} : h;
    if (ring.size() == 1) ring.push_back(ring.front());
  }
  // Two distinct points a, b become a, b, a, while a doubled single point is closed already and
  // stays at two entries.
  if (!(ring.back() == ring.front()) || ring.size() == 1) ring.push_back(ring.front());
  return ring;
}

// A set-operation argument: a Polygon (as a MultiPolygon of one) or a MultiPolygon.
std::optional<Geometry> polygonal_argument(const rdf::Term& term) {
  auto g = read_geometry_literal(term);
  if (!g) return std::nullopt;
  // Wrapping a lone Polygon means overlay receives a MultiPolygon on both sides.
  if (auto* p = std::get_if<Polygon>(&g->value)) return Geometry{MultiPolygon{{*p}}};
  if (std::holds_alternative<MultiPolygon>(g->value)) return g;
  return std::nullopt;
}

// Arguments keep their order on the way to overlay, which matters for the difference.
std::optional<rdf::Term> set_operation(Args args, Overlay op) {
  if (args.size() != 2) return std::nullopt;
  auto a = polygonal_argument(args[0]);
  if (!a) return std::nullopt;
  auto b = polygonal_argument(args[1]);
  if (!b) return std::nullopt;
  auto result = overlay(thread_geos_context(), op, *a, *b);
  if (!result) return std::nullopt;
  return write_geometry_literal(Geometry{std::move(*result)},
                                is_geojson(args[0]) && is_geojson(args[1]));
}

}  // namespace

std::optional<rdf::Term> geof_centroid(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto g = read_geometry_literal(args[0]);
  if (!g) return std::nullopt;
  std::optional<Coord> c;
  // Point, Line and Rect are answered by arithmetic without GEOS: a Line from (0,0) to (4,2) gives
  // (2,1). Other kinds go to centroid, which may have no answer.
  if (auto* p = std::get_if<Point>(&g->value)) c = p->coord;
  else if (auto* l = std::get_if<Line>(&g->value))
    c = Coord{(l->start.x + l->end.x) / 2, (l->start.y + l->end.y) / 2};
  else if (auto* r = std::get_if<Rect>(&g->value))
    c = Coord{(r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2};
  else
    c = centroid(thread_geos_context(), *g);
  if (!c) return std::nullopt;
  return write_geometry_literal(Geometry{Point{*c}}, is_geojson(args[0]));
}

std::optional<rdf::Term> geof_envelope(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto g = read_geometry_literal(args[0]);
  if (!g) return std::nullopt;
  std::vector<Coord> coords;
  // The coordinates are gathered only to detect an empty geometry, which has no envelope; the box
  // itself comes from Envelope::of.
  collect(*g, coords, 1);
  if (coords.empty()) return std::nullopt;
  Envelope e = Envelope::of(*g);
  if (!e.finite) return std::nullopt;
  Polygon box = rect_polygon(Rect{{e.min_x, e.min_y}, {e.max_x, e.max_y}});
  return write_geometry_literal(Geometry{std::move(box)}, is_geojson(args[0]));
}

std::optional<rdf::Term> geof_convex_hull(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto g = read_geometry_literal(args[0]);
  if (!g) return std::nullopt;
  std::vector<Coord> coords;
  collect(*g, coords, 1);
  // A NaN would break the ordering std::sort requires, so this check must stay ahead of hull_ring.
  for (const auto& c : coords)
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return std::nullopt;
  Polygon hull;
  // An empty geometry yields a Polygon with an empty exterior, where geof_envelope yields nothing.
  if (!coords.empty()) hull.exterior.coords = hull_ring(std::move(coords));
  return write_geometry_literal(Geometry{std::move(hull)}, is_geojson(args[0]));
}

std::optional<rdf::Term> geof_union(Args args) { return set_operation(args, Overlay::Union); }
std::optional<rdf::Term> geof_intersection(Args args) {
  return set_operation(args, Overlay::Intersection);
}
std::optional<rdf::Term> geof_difference(Args args) {
  return set_operation(args, Overlay::Difference);
}
std::optional<rdf::Term> geof_sym_difference(Args args) {
  return set_operation(args, Overlay::SymDifference);
}

}  // namespace quarn::geo
