// Relations between points and lines against answers worked out exactly (exact_judge.h). The
// table holds self-crossing lines, their members, their pieces and their noding with the
// crossings rounded to doubles (which may fall off the members), and points at crossings; the
// probe relates random self-crossing lines with GEOS's noding of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "exact_judge.h"
#include "geo/functions/relation_functions.h"
#include "geo/geos/orientation.h"
#include "geo/literals/geometry_literal.h"
#include "geo_test_terms.h"

namespace quarn::geo {
namespace {

using testing::disagreement;
using testing::judge;
using testing::line;
using testing::lines;
using testing::point;
using testing::Shape;
using testing::text_of;
using testing::wkt;

// ---- exact orientation ----

TEST(ExactOrientation, AgreesWithRationalArithmetic) {
  // Near-degenerate triples where a floating-point determinant errs: points a few units in
  // the last place off the line through (12 12) and (24 24), coordinates of every magnitude,
  // subnormal ones, and products that overflow a double.
  std::vector<std::array<Coord, 3>> triples;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      triples.push_back({Coord{0.5 + i * 0x1p-53, 0.5 + j * 0x1p-53}, Coord{12, 12},
                         Coord{24, 24}});
  std::mt19937_64 random(20261216);
  auto wide = [&] {
    double mantissa = std::uniform_real_distribution<double>(-1, 1)(random);
    return std::ldexp(mantissa, std::uniform_int_distribution<int>(-1074, 1023)(random));
  };
  for (int k = 0; k < 3000; ++k) {
    Coord a{wide(), wide()}, b{wide(), wide()};
    // c on the line of a and b where the double of the point in between is, and near it.
    Coord c{(a.x + b.x) / 2, (a.y + b.y) / 2};
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) c = {a.x / 2 + b.x / 2, a.y / 2 + b.y / 2};
    triples.push_back({a, b, c});
    triples.push_back({a, b, Coord{std::nextafter(c.x, INFINITY), c.y}});
    triples.push_back({a, b, Coord{wide(), wide()}});
  }
  triples.push_back({Coord{0, 6.5}, Coord{3, 1}, Coord{2.526315789473684, 1.868421052631579}});
  triples.push_back({Coord{2, 2}, Coord{6, 1}, Coord{2.526315789473684, 1.868421052631579}});
  triples.push_back({Coord{0x1p-1074, 0}, Coord{0, 0x1p-1074}, Coord{0x1p-1073, -0x1p-1074}});
  triples.push_back({Coord{0x1p-1074, 0}, Coord{0, 0x1p-1074}, Coord{0x1p-1073, 0}});
  triples.push_back({Coord{-1e308, -1e308}, Coord{1e308, 1e308}, Coord{1, 1}});
  triples.push_back({Coord{-1e308, -1e308}, Coord{1e308, 1e308}, Coord{1, std::nextafter(1.0, 2)}});
  int wrong = 0;
  for (const auto& [a, b, c] : triples) {
    int want = testing::rational_orientation(a, b, c);
    if (orientation(a, b, c) != want) {
      ++wrong;
      ADD_FAILURE() << text_of(a) << " / " << text_of(b) << " / " << text_of(c) << " wants "
                    << want;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The rounded crossing lies off the first member and on the second.
  EXPECT_NE(orientation({0, 6.5}, {3, 1}, {2.526315789473684, 1.868421052631579}), 0);
  EXPECT_EQ(orientation({2, 2}, {6, 1}, {2.526315789473684, 1.868421052631579}), 0);
}

// ---- the table ----

const Coord CROSSING{2.526315789473684, 1.868421052631579};  // (48/19, 71/38) rounded

struct LineCase {
  Shape a, b;
  std::string matrix;  // worked out by hand; the judge must agree
};

const std::vector<LineCase>& line_cases() {
  // Two members crossing at (48/19, 71/38); the noding's rounded crossing lies off the first
  // member and on the second, so it covers the second and not the first.
  static const Shape MEMBERS = lines({{{0, 6.5}, {3, 1}}, {{2, 2}, {6, 1}}});
  static const Shape NODED = lines({{{0, 6.5}, CROSSING},
                                    {CROSSING, {3, 1}},
                                    {{2, 2}, CROSSING},
                                    {CROSSING, {6, 1}}});
  static const Shape FIRST = line({{0, 6.5}, {3, 1}});
  static const Shape SECOND = line({{2, 2}, {6, 1}});
  // The same members as one self-crossing line; the crossing at (1 1) is exact.
  static const Shape Z = line({{0, 6.5}, {3, 1}, {2, 2}, {6, 1}});
  static const Shape X = lines({{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}});
  static const std::vector<LineCase> cases = {
      // the members and their rounded noding
      {MEMBERS, NODED, "1F1F0F1F2"},
      {NODED, MEMBERS, "1F1F0F1F2"},
      {FIRST, MEMBERS, "1FFF0F102"},
      {FIRST, NODED, "0F1F0F102"},
      {SECOND, MEMBERS, "1FFF0F102"},
      {SECOND, NODED, "1FFF0F102"},
      {MEMBERS, FIRST, "1F1F00FF2"},
      {NODED, FIRST, "0F1F001F2"},
      // the pieces of the noding against the members: the second member holds its pieces
      {line({{2, 2}, CROSSING}), MEMBERS, "1FF00F102"},
      {line({CROSSING, {3, 1}}), MEMBERS, "FF100F102"},
      {line({{0, 6.5}, CROSSING}), NODED, "1FF00F102"},
      // the self-crossing line: its ends (0 6.5) and (6 1) are its boundary, (3 1) and (2 2)
      // interior vertices
      {Z, MEMBERS, "101F0FFF2"},
      {MEMBERS, Z, "1FF00F1F2"},
      {Z, NODED, "101F0F1F2"},
      {FIRST, Z, "1FF00F102"},
      // points at crossings: the rounded one off the first member and on the second, the
      // exact one on both
      {point(CROSSING), MEMBERS, "0FFFFF102"},
      {point(CROSSING), FIRST, "FF0FFF102"},
      {point(CROSSING), NODED, "0FFFFF102"},
      {point({1, 1}), X, "0FFFFF102"},
      {X, point({1, 1}), "0F1FF0FF2"},
      {point({1, 1}), line({{0, 0}, {2, 2}}), "0FFFFF102"},
      // crossings at a boundary point of the other: a line ending where the members cross
      {line({{1, 1}, {1, 3}}), X, "FF10F0102"},
      {line({{1, -1}, {1, 3}}), X, "0F1FF0102"},
      // a crossing where a member ends inside another (a boundary point): no interior meets
      {lines({{{0, 0}, {2, 2}}, {{1, 1}, {3, 0}}}), line({{0, 2}, {2, 0}}), "FF10F0102"},
  };
  return cases;
}

TEST(LineRelations, TableAgainstExactAnswers) {
  GeosContext context;
  GeometryCache cache;
  for (const auto& c : line_cases()) {
    std::string a = text_of(c.a), b = text_of(c.b);
    SCOPED_TRACE(a + " / " + b);
    EXPECT_EQ(judge(c.a, c.b), c.matrix) << "the table's answer";
    EXPECT_EQ(disagreement(context, cache, a, b, c.matrix), "");
  }
}

// ---- the probe ----

// Random self-crossing lines on a grid of halves: a LINESTRING of 4 to 7 vertices or a
// MULTILINESTRING of 2 or 3 members of 2 or 3 vertices.
class LineGenerator {
 public:
  explicit LineGenerator(unsigned seed) : random_(seed) {}

  Shape next(bool multi) {
    if (!multi) return line(vertices(4 + pick(4)));
    std::vector<std::vector<Coord>> members;
    int n = 2 + pick(2);
    for (int i = 0; i < n; ++i) members.push_back(vertices(2 + pick(2)));
    return lines(std::move(members));
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::vector<Coord> vertices(int n) {
    std::vector<Coord> out;
    while (static_cast<int>(out.size()) < n) {
      Coord c{pick(19) * 0.5, pick(19) * 0.5};
      if (out.empty() || !(out.back() == c)) out.push_back(c);
    }
    return out;
  }

  std::mt19937 random_;
};

// GEOS's noding of the lines (their union), its crossings rounded to doubles, as its lines.
std::optional<Shape> noding(const GeosContext& context, const Shape& s) {
  auto h = context.handle();
  auto g = to_geos(context, *read_geometry_literal(wkt(text_of(s))));
  if (!g || GEOSisSimple_r(h, g.get()) != 0) return std::nullopt;
  GeosGeometry noded(GEOSUnaryUnion_r(h, g.get()), GeosGeometryDeleter{h});
  if (!noded) return std::nullopt;
  Shape out;
  out.multi = true;
  int n = GEOSGetNumGeometries_r(h, noded.get());
  for (int i = 0; i < n; ++i) {
    auto coords = coordinates_of(h, GEOSGetGeometryN_r(h, noded.get(), i));
    if (!coords || coords->size() < 2) return std::nullopt;
    out.lines.push_back(*coords);
  }
  return out;
}

// The pairs a self-crossing line gives with its noding: both ways, each member against both,
// each piece against the line, and each crossing of the noding (a vertex that the line lacks)
// as a point against the line; the number that the functions answer otherwise than the judge.
int wrong_pairs(const GeosContext& context, GeometryCache& cache, const Shape& a,
                const Shape& b, int& pairs) {
  std::vector<std::pair<Shape, Shape>> relate_pairs = {{a, b}, {b, a}};
  std::vector<Coord> vertices;
  for (const auto& member : a.lines) {
    relate_pairs.push_back({line(member), a});
    relate_pairs.push_back({line(member), b});
    vertices.insert(vertices.end(), member.begin(), member.end());
  }
  std::vector<Coord> crossings;
  for (const auto& piece : b.lines) {
    relate_pairs.push_back({line(piece), a});
    for (const Coord& c : {piece.front(), piece.back()})
      if (std::find(vertices.begin(), vertices.end(), c) == vertices.end() &&
          std::find(crossings.begin(), crossings.end(), c) == crossings.end())
        crossings.push_back(c);
  }
  for (const Coord& c : crossings) relate_pairs.push_back({point(c), a});
  int wrong = 0;
  for (const auto& [x, y] : relate_pairs) {
    std::string tx = text_of(x), ty = text_of(y), want = judge(x, y);
    std::string problem = disagreement(context, cache, tx, ty, want);
    ++pairs;
    if (!problem.empty()) {
      ++wrong;
      ADD_FAILURE() << tx << " / " << ty << ": judged " << want << ", " << problem;
    }
  }
  return wrong;
}

TEST(LineRelations, ALineCrossingItselfFiveTimesAgainstItsNoding) {
  GeosContext context;
  GeometryCache cache;
  Shape a = line({{9, 1}, {7, 10}, {2, 2}, {9, 4}, {6, 5}, {0, 7}, {3, 1}});
  auto b = noding(context, a);
  ASSERT_TRUE(b.has_value());
  int pairs = 0;
  EXPECT_EQ(wrong_pairs(context, cache, a, *b, pairs), 0);
  // Some rounded crossing falls off the line's edges, leaving a stretch of the line outside
  // its noding: the line is not within it.
  EXPECT_EQ(judge(a, *b)[2], '1');
  std::vector<rdf::Term> args = {wkt(text_of(a)), wkt(text_of(*b))};
  EXPECT_EQ(relation_function(cache, Relation::SfWithin, args), boolean_literal(false));
}

TEST(LineRelations, SelfCrossingLinesAgainstTheirRoundedNoding) {
  LineGenerator generate(20261216);
  GeosContext context;
  GeometryCache cache;
  int lines_tried = 0, pairs = 0, wrong = 0;
  for (int i = 0; lines_tried < 300 && i < 3000; ++i) {
    Shape a = generate.next(i % 2 == 0);
    auto b = noding(context, a);
    if (!b) continue;  // simple
    ++lines_tried;
    wrong += wrong_pairs(context, cache, a, *b, pairs);
  }
  std::cout << "[ rounded noding ] " << lines_tried << " self-crossing lines, " << pairs
            << " pairs, " << wrong << " wrong\n";
  EXPECT_GE(lines_tried, 300);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace quarn::geo
