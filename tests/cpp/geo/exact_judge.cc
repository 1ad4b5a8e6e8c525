/*
 * Works out the relation matrix of two geometries in rational numbers and compares it with what
 * the library's relation functions give. Shapes are built by the small helpers and written as WKT
 * for the library, while judge() turns the same coordinates into exact segments and points. It
 * collects the nodes of both shapes, cuts the edges at them, and locates each node and piece in
 * both shapes to fill the matrix. disagreement() then takes such a matrix as the wanted answer and
 * runs the library's paths against it.
 */
#include "exact_judge.h"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <utility>

#include "geo/functions/relation_functions.h"
#include "geo/geos/relate_matrix.h"
#include "geo/literals/geometry_literal.h"
#include "geo/topology/relations.h"
#include "geo_test_terms.h"

namespace quarn::geo::testing {

Shape line(std::vector<Coord> coords) { return {{std::move(coords)}, {}, {}, false}; }
// The flag at the end keeps the multi form even for one member, which is then written as a
// MULTILINESTRING.
Shape lines(std::vector<std::vector<Coord>> members) { return {std::move(members), {}, {}, true}; }
Shape point(Coord c) { return {{}, {c}, {}, false}; }
Shape polygon(std::vector<std::vector<Coord>> rings) { return {{}, {}, {std::move(rings)}, false}; }
Shape polygons(std::vector<std::vector<std::vector<Coord>>> members) {
  return {{}, {}, std::move(members), true};
}

std::string text_of(const Coord& c) {
  std::ostringstream out;
  out.precision(17);
  out << c.x << " " << c.y;
  return out.str();
}

namespace {

std::string coords_text(const std::vector<Coord>& coords) {
  std::string out = "(";
  for (std::size_t i = 0; i < coords.size(); ++i) out += (i ? "," : "") + text_of(coords[i]);
  return out + ")";
}

// Joins the items with commas inside one pair of brackets. Nesting it gives the deeper levels:
// rings within a polygon, polygons within a multipolygon.
template <class T, class F>
std::string listed(const std::vector<T>& items, F each) {
  std::string out = "(";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + each(items[i]);
  return out + ")";
}

}  // namespace

// The first list that is not empty decides the kind, polygons before lines before points. Without
// the multi flag only the first polygon or line is written.
std::string text_of(const Shape& s) {
  auto coords = [](const std::vector<Coord>& c) { return coords_text(c); };
  auto rings = [&](const std::vector<std::vector<Coord>>& r) { return listed(r, coords); };
  if (!s.polygons.empty())
    return s.multi ? "MULTIPOLYGON" + listed(s.polygons, rings) : "POLYGON" + rings(s.polygons[0]);
  if (!s.lines.empty())
    return s.multi ? "MULTILINESTRING" + listed(s.lines, coords)
                   : "LINESTRING" + coords(s.lines[0]);
  if (!s.multi) return "POINT" + coords_text(s.points);
  return "MULTIPOINT" + listed(s.points, [](const Coord& c) { return "(" + text_of(c) + ")"; });
}

namespace {

struct QPoint {
  mpq_class x, y;
  friend bool operator==(const QPoint&, const QPoint&) = default;
};
// A finite double is a whole number times a power of two, so the conversion to a rational loses
// nothing. Infinity and NaN have no rational form and must not get here.
QPoint exact(const Coord& c) { return {mpq_class(c.x), mpq_class(c.y)}; }

// Positive when a, b, c turn counter-clockwise: (0,0), (1,0), (0,1) gives 1 * 1 - 0 * 0 = 1. Zero
// means the three lie on one line, with no rounding to blur it.
int exact_orientation(const QPoint& a, const QPoint& b, const QPoint& c) {
  return sgn(mpq_class((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)));
}

bool in_box(const QPoint& p, const QPoint& a, const QPoint& b) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

struct QSegment {
  QPoint a, b;
};

// The box bounds the point to the stretch between the ends, the orientation puts it on the line.
// Both ends count as on the segment.
bool on(const QPoint& p, const QSegment& s) {
  return in_box(p, s.a, s.b) && exact_orientation(s.a, s.b, p) == 0;
}

// A shape's edges, points and boundary (the ends an odd number of its lines share), or its
// rings' edges.
struct Exact {
  std::vector<QSegment> segments;
  std::vector<QPoint> points;
  std::vector<QPoint> boundary;
  std::vector<QSegment> rings;

  explicit Exact(const Shape& s) {
    std::vector<std::pair<QPoint, int>> ends;
    // Counts how often a point is the end of a line. A closed line adds its point twice, so the
    // count is even and it has no boundary there; two lines meeting end to end likewise make that
    // end interior.
    auto count_end = [&](const QPoint& p) {
      for (auto& [q, n] : ends)
        if (q == p) return void(++n);
      ends.push_back({p, 1});
    };
    auto edges = [](const std::vector<Coord>& coords, std::vector<QSegment>& out) {
      // Repeated coordinates give no edge. This also keeps the squared length in judge() above
      // zero, which it divides by.
      for (std::size_t i = 0; i + 1 < coords.size(); ++i)
        if (!(coords[i] == coords[i + 1])) out.push_back({exact(coords[i]), exact(coords[i + 1])});
    };
    for (const auto& line : s.lines) {
      edges(line, segments);
      count_end(exact(line.front()));
      count_end(exact(line.back()));
    }
    for (const auto& [p, n] : ends)
      if (n % 2) boundary.push_back(p);
    for (const Coord& c : s.points) points.push_back(exact(c));
    for (const auto& polygon : s.polygons)
      for (const auto& ring : polygon) edges(ring, rings);
  }

  bool area() const { return !rings.empty(); }

  // 0 interior, 1 boundary, 2 exterior.
  int locate(const QPoint& p) const {
    // Casts a ray towards larger x and flips at each ring edge it crosses, so a hole's edges turn
    // the inside back to outside. In the square from (0,0) to (2,2), the point (1,1) crosses just
    // the edge at x = 2 and is inside.
    if (area()) {
      bool inside = false;
      for (const QSegment& s : rings) {
        if (on(p, s)) return 1;
        int turn = exact_orientation(s.a, s.b, p);
        // Comparing both ends with the same strict test counts a vertex at the height of the point
        // for one of two edges passing through it, and leaves out horizontal edges. The turn then
        // keeps the edges to the right of the point.
        if ((s.a.y > p.y) != (s.b.y > p.y) && (s.b.y > s.a.y ? turn > 0 : turn < 0))
          inside = !inside;
      }
      return inside ? 0 : 2;
    }
    // The boundary has to be asked first, because a line's end also lies on its segment and would
    // be taken for interior.
    for (const QPoint& b : boundary)
      if (b == p) return 1;
    for (const QPoint& q : points)
      if (q == p) return 0;
    for (const QSegment& s : segments)
      if (on(p, s)) return 0;
    return 2;
  }
};

// The point where two segments that are not parallel meet, if they do.
std::optional<QPoint> crossing(const QSegment& s, const QSegment& t) {
  // Solves s.a + u * (dx, dy) = t.a + v * (ex, ey). For (0,0)-(2,2) and (0,2)-(2,0) the
  // denominator is -8, u and v are both 1/2, and the point is (1,1).
  mpq_class dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, ex = t.b.x - t.a.x, ey = t.b.y - t.a.y;
  mpq_class denominator = dx * ey - dy * ex;
  // Parallel segments give no point. Where two of them overlap, the overlap starts and stops at
  // segment ends, which judge() adds as nodes anyway.
  if (denominator == 0) return std::nullopt;
  mpq_class u = ((t.a.x - s.a.x) * ey - (t.a.y - s.a.y) * ex) / denominator;
  mpq_class v = ((t.a.x - s.a.x) * dy - (t.a.y - s.a.y) * dx) / denominator;
  if (u < 0 || u > 1 || v < 0 || v > 1) return std::nullopt;
  return QPoint{s.a.x + u * dx, s.a.y + u * dy};
}

}  // namespace

int rational_orientation(const Coord& a, const Coord& b, const Coord& c) {
  return exact_orientation(exact(a), exact(b), exact(c));
}

std::string judge(const Shape& shape_a, const Shape& shape_b) {
  Exact a(shape_a), b(shape_b);
  // Returns a text that is no matrix, so the caller has to keep pairs of areas away or check for
  // it.
  if (a.area() && b.area()) return "two areas";
  std::vector<QSegment> all = a.segments;
  for (const auto* edges : {&a.rings, &b.segments, &b.rings})
    all.insert(all.end(), edges->begin(), edges->end());
  std::vector<QPoint> nodes = a.points;
  nodes.insert(nodes.end(), b.points.begin(), b.points.end());
  for (const QSegment& s : all) {
    nodes.push_back(s.a);
    nodes.push_back(s.b);
  }
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j)
      if (auto p = crossing(all[i], all[j])) nodes.push_back(*p);
  // Sorting brings equal points together, which std::unique needs to remove them. Exact
  // coordinates make equal crossings truly equal.
  std::sort(nodes.begin(), nodes.end(), [](const QPoint& p, const QPoint& q) {
    return p.x < q.x || (p.x == q.x && p.y < q.y);
  });
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  // -1 stands for an empty intersection and becomes F. The last entry, exterior with exterior, is
  // 2 from the start because bounded shapes leave most of the plane uncovered.
  int entries[9] = {-1, -1, -1, -1, -1, -1, -1, -1, 2};
  auto raise = [&](int entry, int dimension) {
    entries[entry] = std::max(entries[entry], dimension);
  };
  auto place = [&](const QPoint& p, int dimension) {
    // The row is the place in A and the column the place in B. A point on the boundary of A and
    // inside B gives 1 * 3 + 0, entry 3.
    raise(a.locate(p) * 3 + b.locate(p), dimension);
  };
  for (const QPoint& p : nodes) place(p, 0);
  // Each edge cut at every node on it; the middle of each piece lies where the whole piece does.
  for (const QSegment& s : all) {
    // Cuts are positions along the edge, from 0 at its start to 1 at its end. On (0,0)-(4,0) a
    // node at (1,0) gives 1 * 4 / 16 = 1/4, so the pieces have their middles at 1/8 and 5/8.
    std::vector<mpq_class> cuts = {0, 1};
    mpq_class dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, length = dx * dx + dy * dy;
    for (const QPoint& p : nodes)
      if (on(p, s)) cuts.push_back(((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / length);
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      // The edge's own ends are nodes too, so 0 and 1 stand in the list twice. An empty piece must
      // be skipped, or its point would count as dimension 1.
      if (cuts[k] == cuts[k + 1]) continue;
      mpq_class t = (cuts[k] + cuts[k + 1]) / 2;
      place(QPoint{s.a.x + t * dx, s.a.y + t * dy}, 1);
    }
  }
  // An area's interior holds more than any line or point covers.
  if (a.area()) raise(2, 2);
  // Entry 6 is the exterior of A with the interior of B, as entry 2 above is the reverse.
  if (b.area()) raise(6, 2);
  std::string out;
  for (int e : entries) out.push_back(e < 0 ? 'F' : static_cast<char>('0' + e));
  return out;
}

// Both texts must be readable geometries, as the parsed values are used without a check. Nothing
// is returned when a conversion to GEOS or the relate call itself fails.
std::optional<std::string> matrix_of(const GeosContext& context, const std::string& a,
                                     const std::string& b) {
  auto ga = to_geos(context, *read_geometry_literal(wkt(a)));
  auto gb = to_geos(context, *read_geometry_literal(wkt(b)));
  if (!ga || !gb) return std::nullopt;
  auto m = relate(context, ga.get(), gb.get());
  if (!m) return std::nullopt;
  return m->text();
}

// Stops at the first difference and names it. The raw matrix comes first, so the later checks run
// when the library already agrees on it and what they find lies in the functions, their cache or
// their shortcuts.
std::string disagreement(const GeosContext& context, GeometryCache& cache, const std::string& a,
                         const std::string& b, const std::string& want) {
  auto got = matrix_of(context, a, b);
  if (!got) return "no matrix";
  if (*got != want) return "matrix " + *got;
  // Parsed after the comparison, so a wanted text that is no matrix has already returned as a
  // difference.
  auto m = *RelateMatrix::parse(want);
  std::vector<rdf::Term> args = {wkt(a), wkt(b), rdf::Term::literal(want)};
  if (geof_relate(cache, args) != boolean_literal(true)) return "geof:relate";
  // The relation functions take the two geometries alone, so the matrix argument is dropped.
  args.pop_back();
  for (Relation relation : {Relation::SfEquals, Relation::SfDisjoint, Relation::SfIntersects,
                            Relation::SfTouches, Relation::SfCrosses, Relation::SfWithin,
                            Relation::SfContains, Relation::SfOverlaps})
    if (relation_function(cache, relation, args) !=
        boolean_literal(relation_holds(relation, m)))
      return std::string(relation_name(relation));
  return "";
}

}  // namespace quarn::geo::testing
