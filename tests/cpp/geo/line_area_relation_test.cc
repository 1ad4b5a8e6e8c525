// Relations of lines and points against areas where they come within a unit in the last place
// of an edge, against answers worked out exactly (exact_judge.h): the matrix, geof:relate and
// every Simple Features relation must give the judge's answer, so that none contradicts
// another. The table holds ends and pieces one unit in the last place inside, on and outside
// an edge, lines along an edge and through a vertex, areas with holes and areas touching at a
// vertex; the probe cuts random lines where they cross the edges of a triangle (alone, as a
// hole, or beside its reflection through a vertex), at the crossing rounded to doubles and
// next to it, and relates the pieces, and lines from the triangle's vertices to those points,
// with the area and with triangles whose edges pass through the rounded crossings.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "exact_judge.h"
#include "geo/literals/geometry_literal.h"
#include "geo_test_terms.h"

namespace quarn::geo {
namespace {

using testing::disagreement;
using testing::judge;
using testing::line;
using testing::lines;
using testing::point;
using testing::polygon;
using testing::polygons;
using testing::rational_orientation;
using testing::Shape;
using testing::text_of;
using testing::wkt;

double up(double d) { return std::nextafter(d, INFINITY); }
double down(double d) { return std::nextafter(d, -INFINITY); }

// ---- the table ----

struct AreaCase {
  Shape a, b;
  std::string matrix;  // worked out by hand; the judge must agree
};

const std::vector<AreaCase>& area_cases() {
  // A triangle whose edge from (9 2) to (0 7) passes through (6.75 3.25) and (4.5 4.5); the
  // interior lies toward smaller x. (7.2 3) as doubles lies 8.9e-16 outside that edge.
  static const Shape T = polygon({{{0, 7}, {-0.5, -4.5}, {9, 2}, {0, 7}}});
  // A square with a triangular hole whose edge from (8 3) to (5 8) passes through (6.5 5.5).
  static const Shape HOLED =
      polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {8, 3}, {5, 8}, {2, 2}}});
  // A square with a hole whose vertex (5 0) lies inside the square's edge.
  static const Shape TOUCHING_HOLE =
      polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{5, 0}, {7, 3}, {3, 3}, {5, 0}}});
  // Two triangles touching at (1 1).
  static const Shape BOWS = polygons({{{{0, 0}, {2, 0}, {1, 1}, {0, 0}}},
                                      {{{1, 1}, {2, 2}, {0, 2}, {1, 1}}}});
  // Members crossing at (48/19, 71/38), and a triangle with an edge along the second member;
  // the crossing rounded to doubles lies on that edge and off the first member.
  static const Coord CROSSING{2.526315789473684, 1.868421052631579};
  static const Shape ALONG_SECOND = polygon({{{2, 2}, {6, 1}, {4, 4}, {2, 2}}});
  static const std::vector<AreaCase> cases = {
      // an end on the edge, and one unit in the last place inside and outside it
      {line({{7.2, 3}, {2, 3}}), T, "1010F0212"},
      {line({{6.75, 3.25}, {2, 3}}), T, "1FF00F212"},
      {line({{down(6.75), 3.25}, {2, 3}}), T, "1FF0FF212"},
      {line({{up(6.75), 3.25}, {2, 3}}), T, "1010F0212"},
      {T, line({{7.2, 3}, {2, 3}}), "1020F1102"},
      {T, line({{6.75, 3.25}, {2, 3}}), "102F01FF2"},
      // pieces along the edge, one unit inside it, and leaving it one unit outside
      {line({{9, 2}, {4.5, 4.5}}), T, "F1FF0F212"},
      {line({{6.75, 3.25}, {4.5, 4.5}}), T, "F1FF0F212"},
      {line({{down(6.75), 3.25}, {down(4.5), 4.5}}), T, "1FF0FF212"},
      {line({{up(6.75), 3.25}, {up(4.5), 4.5}}), T, "FF1FF0212"},
      {line({{6.75, 3.25}, {up(4.5), 4.5}}), T, "FF1F00212"},
      {line({{9, 2}, {up(4.5), 4.5}}), T, "FF1F00212"},
      {line({{9, 2}, {up(9), 2}}), T, "FF1F00212"},
      {line({{9, 2}, {down(9), 2}}), T, "1FF00F212"},
      // a vertex inside the line on the edge, one unit inside it and one unit outside it
      {line({{2, 3}, {6.75, 3.25}, {2, 3.5}}), T, "10F0FF212"},
      {line({{2, 3}, {down(6.75), 3.25}, {2, 3.5}}), T, "1FF0FF212"},
      {line({{2, 3}, {up(6.75), 3.25}, {2, 3.5}}), T, "1010FF212"},
      // through a vertex: touching it, entering there, and one unit above and below it
      {line({{9, 0}, {9, 4}}), T, "F01FF0212"},
      {line({{10, 2}, {4, 2}}), T, "1010F0212"},
      {line({{4, 2}, {9, 2}}), T, "1FF00F212"},
      {line({{10, up(2)}, {4, up(2)}}), T, "1010F0212"},
      {line({{10, down(2)}, {4, down(2)}}), T, "1010F0212"},
      // the whole boundary, as a closed line
      {line({{0, 7}, {-0.5, -4.5}, {9, 2}, {0, 7}}), T, "F1FFFF2F2"},
      {lines({{{7.2, 3}, {2, 3}}, {{6.75, 3.25}, {4.5, 4.5}}}), T, "111000212"},
      // a hole's edge: an end on it, one unit into the hole and one unit short of it
      {line({{9, 5.5}, {6.5, 5.5}}), HOLED, "1FF00F212"},
      {line({{9, 5.5}, {down(6.5), 5.5}}), HOLED, "1010F0212"},
      {line({{9, 5.5}, {up(6.5), 5.5}}), HOLED, "1FF0FF212"},
      {line({{1, 5}, {9, 5}}), HOLED, "1010FF212"},
      {line({{5, 5}, {5.5, 5}}), HOLED, "FF1FF0212"},
      // through a vertex of a hole lying inside the shell's edge: into the area, into the hole
      {line({{4, -1}, {6, 1}}), TOUCHING_HOLE, "1010F0212"},
      {line({{5, -1}, {5, 1}}), TOUCHING_HOLE, "F01FF0212"},
      // through the point where two members touch, across and along
      {line({{1, 0.5}, {1, 1.5}}), BOWS, "10F0FF212"},
      {line({{0, 1}, {2, 1}}), BOWS, "F01FF0212"},
      {line({{1, 0.5}, {1, 1}}), BOWS, "1FF00F212"},
      // a line cut at the rounded crossing, against the triangle along the other member
      {line({{0, 6.5}, CROSSING}), ALONG_SECOND, "101F00212"},
      {line({CROSSING, {3, 1}}), ALONG_SECOND, "FF1F00212"},
      {line({{0, 6.5}, {3, 1}}), ALONG_SECOND, "101FF0212"},
      // points stay exact
      {point({7.2, 3}), T, "FF0FFF212"},
      {point({6.75, 3.25}), T, "F0FFFF212"},
      {point(CROSSING), ALONG_SECOND, "F0FFFF212"},
  };
  return cases;
}

TEST(LineAreaRelations, TableAgainstExactAnswers) {
  GeosContext context;
  GeometryCache cache;
  for (const auto& c : area_cases()) {
    std::string a = text_of(c.a), b = text_of(c.b);
    SCOPED_TRACE(a + " / " + b);
    EXPECT_EQ(judge(c.a, c.b), c.matrix) << "the table's answer";
    EXPECT_EQ(disagreement(context, cache, a, b, c.matrix), "");
  }
}

// ---- the probe ----

class AreaProbe {
 public:
  explicit AreaProbe(unsigned seed) : random_(seed) {}

  // The relations of one random area with random lines cut near where they cross its
  // boundary: pairs tried and pairs wrong.
  void round(const GeosContext& context, GeometryCache& cache, int& pairs, int& wrong) {
    std::vector<Coord> ring = triangle();
    Shape area = polygon({ring});
    switch (pick(3)) {
      case 1: area = polygon({{{-1, -1}, {10, -1}, {10, 10}, {-1, 10}, {-1, -1}}, ring}); break;
      case 2: {
        // with its reflection through its first vertex, the two touching there
        std::vector<Coord> reflected;
        for (const Coord& c : ring) reflected.push_back({2 * ring[0].x - c.x, 2 * ring[0].y - c.y});
        area = polygons({{ring}, {reflected}});
        break;
      }
      default: break;
    }
    Coord a = grid(), b = grid();
    while (a == b) b = grid();
    std::vector<Shape> shapes_a = {line({a, b})}, areas = {area};
    for (const Coord& x : crossings(context, a, b, area)) {
      shapes_a.push_back(point(x));
      if (!(x == a) && !(x == b)) shapes_a.push_back(lines({{a, x}, {x, b}}));
      for (const Coord& near : {x, Coord{up(x.x), x.y}, Coord{down(x.x), x.y},
                                Coord{x.x, up(x.y)}, Coord{x.x, down(x.y)}}) {
        // (a line of one point is a point, which the judge does not take for a line)
        if (!(near == a)) shapes_a.push_back(line({a, near}));
        if (!(near == b)) shapes_a.push_back(line({near, b}));
        // along the edge crossed there, and from the other vertices
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
          if (!(near == ring[i])) shapes_a.push_back(line({ring[i], near}));
      }
      // Triangles with an edge through the rounded crossing: along the line, and across it.
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        for (const Coord& end : {a, b})
          if (rational_orientation(end, x, ring[i]) != 0)
            areas.push_back(polygon({{end, x, ring[i], end}}));
        if (rational_orientation(ring[i], ring[i + 1], x) != 0)
          areas.push_back(polygon({{x, ring[i], ring[i + 1], x}}));
      }
    }
    for (const Shape& s : areas) {
      if (!valid(context, s)) continue;
      for (const Shape& l : shapes_a) {
        check(context, cache, l, s, pairs, wrong);
        if (pick(4) == 0) check(context, cache, s, l, pairs, wrong);
      }
    }
  }

 private:
  std::mt19937 random_;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  Coord grid() { return {pick(17) * 0.5, pick(17) * 0.5}; }

  std::vector<Coord> triangle() {
    for (;;) {
      Coord p = grid(), q = grid(), r = grid();
      if (rational_orientation(p, q, r) != 0) return {p, q, r, p};
    }
  }

  // Where GEOS finds the segment meeting the area's boundary, its crossings rounded.
  static std::vector<Coord> crossings(const GeosContext& context, const Coord& a, const Coord& b,
                                      const Shape& area) {
    auto h = context.handle();
    auto ga = to_geos(context, *read_geometry_literal(wkt(text_of(line({a, b})))));
    auto gb = to_geos(context, *read_geometry_literal(wkt(text_of(area))));
    GeosGeometry boundary(GEOSBoundary_r(h, gb.get()), GeosGeometryDeleter{h});
    GeosGeometry meet(GEOSIntersection_r(h, ga.get(), boundary.get()), GeosGeometryDeleter{h});
    GeosGeometry points(GEOSGeom_extractUniquePoints_r(h, meet.get()), GeosGeometryDeleter{h});
    std::vector<Coord> out;
    int n = GEOSGetNumGeometries_r(h, points.get());
    for (int i = 0; i < n; ++i)
      if (auto c = coordinates_of(h, GEOSGetGeometryN_r(h, points.get(), i)); c && c->size() == 1)
        out.push_back(c->front());
    return out;
  }

  static bool valid(const GeosContext& context, const Shape& s) {
    auto g = to_geos(context, *read_geometry_literal(wkt(text_of(s))));
    return g && GEOSisValid_r(context.handle(), g.get()) == 1;
  }

  static void check(const GeosContext& context, GeometryCache& cache, const Shape& x,
                    const Shape& y, int& pairs, int& wrong) {
    std::string tx = text_of(x), ty = text_of(y), want = judge(x, y);
    std::string problem = disagreement(context, cache, tx, ty, want);
    ++pairs;
    if (!problem.empty()) {
      ++wrong;
      ADD_FAILURE() << tx << " / " << ty << ": judged " << want << ", " << problem;
    }
  }
};

TEST(LineAreaRelations, PiecesCutAtRoundedCrossingsAgainstAreas) {
  AreaProbe probe(20261217);
  GeosContext context;
  GeometryCache cache;
  int pairs = 0, wrong = 0;
  for (int i = 0; i < 80; ++i) probe.round(context, cache, pairs, wrong);
  std::cout << "[ rounded crossings ] " << pairs << " pairs of lines or points and areas, "
            << wrong << " wrong\n";
  EXPECT_GE(pairs, 25000);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace quarn::geo
