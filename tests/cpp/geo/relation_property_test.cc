// The relation functions against the DE-9IM matrix over generated pairs of geometries of
// every kind (points, lines, polygons with holes, multi-geometries, collections whose members
// overlap, touch at isolated points or cross where their merge rounds, invalid polygons,
// empties), on a half-unit grid so that geometries touch, cross and coincide often. For every pair: each of the 24 relations, with the prefilters,
// prepared predicates and caches on and with them off, answers what its pattern answers on the
// matrix; geof:relate accepts the matrix itself; and the matrix of B against A is the
// transpose of A against B. A collection also equals itself, with no interior point on its
// boundary. Collections built to have members touching at isolated points, or members whose
// edges cross where no double holds the crossing (so the merged boundary gets rounded
// vertices), place each point on and near their members where an oracle computed from the
// members alone places it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geo/functions/relation_functions.h"
#include "geo/literals/geometry_literal.h"
#include "geo_test_terms.h"

namespace quarn::geo {
namespace {

using testing::wkt;

// A collection given by its members' coordinates, which are multiples of 1/8, so that points a
// quarter of the way along an edge on the half-unit grid lie exactly on it.
struct Member {
  int dimension;  // 0 a point, 1 a line, 2 a polygon (its closed ring)
  std::vector<Coord> coords;
};

std::string text_of(const Coord& c) {
  std::ostringstream out;
  out << c.x << " " << c.y;
  return out.str();
}

std::string text_of(const Member& m) {
  std::string list;
  for (const auto& c : m.coords) list += (list.empty() ? "" : ",") + text_of(c);
  switch (m.dimension) {
    case 0: return "POINT(" + list + ")";
    case 1: return "LINESTRING(" + list + ")";
    default: return "POLYGON((" + list + "))";
  }
}

std::string text_of(const std::vector<Member>& members) {
  std::string out = "GEOMETRYCOLLECTION(";
  for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + text_of(members[i]);
  return out + ")";
}

class CollectionGenerator {
 public:
  explicit CollectionGenerator(unsigned seed) : random_(seed) {}

  // A rectangle and one or two members touching its boundary at one point q: a line through
  // q (q one of its vertices), a line ending at q, a triangle with a corner at q, the point q,
  // or a rectangle sharing a corner; or a line crossing the edge near q.
  std::vector<Member> touching() {
    double x0 = pick(5), y0 = pick(5), w = 1 + pick(4), h = 1 + pick(4);
    std::vector<Member> out = {
        {2, {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}, {x0, y0}}}};
    int touchers = 1 + pick(2);
    for (int k = 0; k < touchers; ++k) {
      // An edge (its start, direction along it, outward normal) and a point q on it.
      int edge = pick(4);
      const Coord starts[] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
      const Coord along[] = {{w, 0}, {0, h}, {-w, 0}, {0, -h}};
      const Coord normal[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
      double t = pick(4) / 4.0;
      Coord d = unit(along[edge]), n = normal[edge];
      Coord q = {starts[edge].x + along[edge].x * t, starts[edge].y + along[edge].y * t};
      auto at = [&](double s, double r) { return Coord{q.x + d.x * s + n.x * r, q.y + d.y * s + n.y * r}; };
      double a = half(), b = half(), c = half(), e = half();
      switch (pick(6)) {
        case 0: out.push_back({1, {at(-a, b), q, at(c, e)}}); break;
        case 1: out.push_back({1, {q, at(a, b)}}); break;
        case 2: out.push_back({2, {q, at(-a, b), at(c, e), q}}); break;
        case 3: out.push_back({0, {q}}); break;
        case 4:
          out.push_back({2, {{x0 + w, y0 + h}, {x0 + w + a, y0 + h}, {x0 + w + a, y0 + h + b},
                             {x0 + w, y0 + h + b}, {x0 + w, y0 + h}}});
          break;
        default: out.push_back({1, {at(0, -b), at(a, e)}}); break;
      }
    }
    return out;
  }

  // Two triangles on the unit grid, and sometimes a line, whose edges mostly cross at points
  // with no exact double.
  std::vector<Member> crossing() {
    std::vector<Member> out = {triangle(), triangle()};
    if (pick(2)) out.push_back({1, {grid_point(), grid_point()}});
    if (out.size() == 3 && out[2].coords[0] == out[2].coords[1]) out.pop_back();
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  double half() { return 0.5 * (1 + pick(3)); }
  static Coord unit(const Coord& v) {
    double length = std::abs(v.x) + std::abs(v.y);
    return {v.x / length, v.y / length};
  }
  Coord grid_point() { return {static_cast<double>(pick(7)), static_cast<double>(pick(7))}; }
  Member triangle() {
    for (;;) {
      Coord a = grid_point(), b = grid_point(), c = grid_point();
      if ((b.x - a.x) * (c.y - a.y) != (c.x - a.x) * (b.y - a.y)) return {2, {a, b, c, a}};
    }
  }

  std::mt19937 random_;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed), collections_(seed + 1) {}

  std::string geometry(int depth = 0) {
    switch (pick(depth == 0 ? 14 : 10)) {
      case 0: return "POINT" + point();
      case 1: return "MULTIPOINT(" + point() + "," + point() + ")";
      case 2: return "LINESTRING" + line();
      case 3: return "MULTILINESTRING(" + line() + "," + line() + ")";
      case 4: return "POLYGON(" + rectangle() + ")";
      case 5: return "POLYGON(" + triangle() + ")";
      case 6: return holed();
      case 7: return "MULTIPOLYGON((" + rectangle() + "),(" + rectangle() + "))";
      case 8: return empty();
      case 9: return pick(4) == 0 ? "POLYGON((0 0,2 2,2 0,0 2,0 0))" : "POINT" + point();
      case 12: return text_of(collections_.touching());
      case 13: return text_of(collections_.crossing());
      default: return collection(depth);
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::string coordinate() {
    int halves = pick(9);
    return halves % 2 ? std::to_string(halves / 2) + ".5" : std::to_string(halves / 2);
  }
  std::string xy() { return coordinate() + " " + coordinate(); }
  std::string point() { return "(" + xy() + ")"; }
  std::string line() {
    std::string out = "(" + xy() + "," + xy();
    if (pick(2)) out += "," + xy();
    return out + ")";
  }
  // An axis-aligned rectangle from corner (x0, y0), in half units.
  std::string rectangle_at(int x0, int y0, int w, int h) {
    auto c = [](int halves) {
      return halves % 2 ? std::to_string(halves / 2) + ".5" : std::to_string(halves / 2);
    };
    std::string a = c(x0), b = c(y0), x1 = c(x0 + w), y1 = c(y0 + h);
    return "(" + a + " " + b + "," + x1 + " " + b + "," + x1 + " " + y1 + "," + a + " " + y1 +
           "," + a + " " + b + ")";
  }
  std::string rectangle() { return rectangle_at(pick(6), pick(6), 1 + pick(4), 1 + pick(4)); }
  std::string triangle() {
    std::string a = xy(), b = xy(), c = xy();
    return "(" + a + "," + b + "," + c + "," + a + ")";
  }
  std::string holed() {
    int x0 = pick(3), y0 = pick(3), w = 4 + pick(3), h = 4 + pick(3);
    return "POLYGON(" + rectangle_at(x0, y0, w, h) + "," +
           rectangle_at(x0 + 1 + pick(2), y0 + 1 + pick(2), 1, 1) + ")";
  }
  std::string empty() {
    static const char* const EMPTIES[] = {"POINT EMPTY", "LINESTRING EMPTY", "POLYGON EMPTY",
                                          "GEOMETRYCOLLECTION EMPTY",
                                          "GEOMETRYCOLLECTION(POINT EMPTY)"};
    return EMPTIES[pick(5)];
  }
  std::string collection(int depth) {
    std::string out = "GEOMETRYCOLLECTION(";
    int members = 1 + pick(3);
    for (int i = 0; i < members; ++i) out += (i ? "," : "") + geometry(depth + 1);
    return out + ")";
  }

  std::mt19937 random_;
  CollectionGenerator collections_;
};

// The points to place: every vertex and the points a quarter, half and three quarters along
// every edge.
std::vector<Coord> probes(const std::vector<Member>& members) {
  std::vector<Coord> out;
  for (const auto& m : members)
    for (std::size_t i = 0; i < m.coords.size(); ++i) {
      out.push_back(m.coords[i]);
      if (i + 1 == m.coords.size()) continue;
      const Coord &a = m.coords[i], &b = m.coords[i + 1];
      for (double t : {0.25, 0.5, 0.75})
        out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  return out;
}

enum class Place { Interior, Boundary, Exterior, Unknown };

// Where a point lies in the collection, from its members alone: in a polygon's interior it is
// interior; else on the boundary of one polygon, or of two whose boundaries share no stretch
// (their corners cannot close around it), it is boundary (for more, or two sharing an edge,
// this is not decided here); else on lines it is boundary where an odd number of line ends
// meet (a line passing through counts two), unless two of those lines share a stretch; else
// on a point member interior.
Place oracle(const GeosContext& context, const std::vector<Member>& members, const Coord& p) {
  auto h = context.handle();
  auto point = to_geos(context, *read_geometry_literal(wkt("POINT(" + text_of(p) + ")")));
  std::vector<GeosGeometry> lines, polygons;
  int ends = 0;
  bool on_point = false;
  for (const auto& m : members) {
    auto g = to_geos(context, *read_geometry_literal(wkt(text_of(m))));
    auto here = relate(context, point.get(), g.get());
    if (!here) return Place::Unknown;
    bool inside = here->non_empty(RelateMatrix::II), on = here->non_empty(RelateMatrix::IB);
    if (m.dimension == 2) {
      if (inside) return Place::Interior;
      if (on) polygons.push_back(std::move(g));
    } else if (m.dimension == 1 && (inside || on)) {
      ends += inside ? 2 : 1;
      lines.push_back(std::move(g));
    } else if (m.dimension == 0) {
      on_point = on_point || inside;
    }
  }
  auto share_a_stretch = [&](const GEOSGeometry* x, const GEOSGeometry* y, const char* p) {
    return GEOSRelatePattern_r(h, x, y, p) != 0;
  };
  if (polygons.size() > 2 ||
      (polygons.size() == 2 &&
       share_a_stretch(polygons[0].get(), polygons[1].get(), "****1****")))
    return Place::Unknown;
  if (!polygons.empty()) return Place::Boundary;
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t j = i + 1; j < lines.size(); ++j)
      if (share_a_stretch(lines[i].get(), lines[j].get(), "1********")) return Place::Unknown;
  if (!lines.empty()) return ends % 2 ? Place::Boundary : Place::Interior;
  return on_point ? Place::Interior : Place::Exterior;
}

const char* place_name(Place p) {
  switch (p) {
    case Place::Interior: return "interior";
    case Place::Boundary: return "boundary";
    case Place::Exterior: return "exterior";
    case Place::Unknown: break;
  }
  return "unknown";
}

// The test of each relation on the matrix, as its DE-9IM patterns (any one matching holds).
// The Simple Features rows are OGC's dimension-aware definitions, the Egenhofer and RCC8 rows
// GeoSPARQL 1.1's patterns; the equality rows also hold for two empty geometries.
bool any_pattern(const RelateMatrix& m, std::initializer_list<const char*> patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const char* p) { return *matches_pattern(m, p); });
}

int dimension_of_a(const RelateMatrix& m) {
  return std::max({m[RelateMatrix::II], m[RelateMatrix::IB], m[RelateMatrix::IE]}) - 1;
}
int dimension_of_b(const RelateMatrix& m) {
  return std::max({m[RelateMatrix::II], m[RelateMatrix::BI], m[RelateMatrix::EI]}) - 1;
}

bool expected(Relation r, const RelateMatrix& m) {
  bool equals = any_pattern(m, {"T*F**FFF*", "FFFFFFFF2"});
  bool disjoint = any_pattern(m, {"FF*FF****"});
  bool touches = any_pattern(m, {"FT*******", "F**T*****", "F***T****"});
  int da = dimension_of_a(m), db = dimension_of_b(m);
  switch (r) {
    case Relation::SfEquals:
    case Relation::EhEquals:
    case Relation::Rcc8eq: return equals;
    case Relation::SfDisjoint:
    case Relation::EhDisjoint: return disjoint;
    case Relation::SfIntersects: return !disjoint;
    case Relation::SfTouches:
    case Relation::EhMeet: return touches;
    case Relation::SfWithin: return any_pattern(m, {"T*F**F***"});
    case Relation::SfContains: return any_pattern(m, {"T*****FF*"});
    case Relation::SfOverlaps:
      if (da != db || da < 0) return false;
      return any_pattern(m, {da == 1 ? "1*T***T**" : "T*T***T**"});
    case Relation::SfCrosses:
      if (da < db) return any_pattern(m, {"T*T******"});
      if (da > db) return any_pattern(m, {"T*****T**"});
      return da == 1 && any_pattern(m, {"0********"});
    case Relation::EhOverlap: return any_pattern(m, {"T*T***T**"});
    case Relation::EhCovers: return any_pattern(m, {"T*TFT*FF*"});
    case Relation::EhCoveredBy: return any_pattern(m, {"TFF*TFT**"});
    case Relation::EhInside: return any_pattern(m, {"TFF*FFT**"});
    case Relation::EhContains: return any_pattern(m, {"T*TFF*FF*"});
    case Relation::Rcc8dc: return any_pattern(m, {"FFTFFTTTT"});
    case Relation::Rcc8ec: return any_pattern(m, {"FFTFTTTTT"});
    case Relation::Rcc8po: return any_pattern(m, {"TTTTTTTTT"});
    case Relation::Rcc8tppi: return any_pattern(m, {"TTTFTTFFT"});
    case Relation::Rcc8tpp: return any_pattern(m, {"TFFTTFTTT"});
    case Relation::Rcc8ntpp: return any_pattern(m, {"TFFTFFTTT"});
    case Relation::Rcc8ntppi: return any_pattern(m, {"TTTFFTFFT"});
  }
  return false;
}

std::string transposed(const std::string& text) {
  std::string out(9, ' ');
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[c * 3 + r] = text[r * 3 + c];
  return out;
}

std::optional<RelateMatrix> matrix_of(const GeosContext& context, const std::string& a,
                                      const std::string& b) {
  auto ga = to_geos(context, *read_geometry_literal(wkt(a)));
  auto gb = to_geos(context, *read_geometry_literal(wkt(b)));
  if (!ga || !gb) return std::nullopt;
  return relate(context, ga.get(), gb.get());
}

bool valid(const GeosContext& context, const std::string& text) {
  auto g = to_geos(context, *read_geometry_literal(wkt(text)));
  return g && GEOSisValid_r(context.handle(), g.get()) == 1;
}

constexpr int PAIRS = 2000;

TEST(RelationProperty, FunctionsAndShortcutsAnswerAsTheMatrix) {
  Generator generate(20261214);
  GeosContext context;
  int compared = 0, no_matrix = 0, disagreements = 0;
  for (int i = 0; i < PAIRS; ++i) {
    std::string a = generate.geometry(), b = generate.geometry();
    SCOPED_TRACE(a + " / " + b);
    auto m = matrix_of(context, a, b);
    auto back = matrix_of(context, b, a);
    if (!m || !back) {
      // GEOS refuses some invalid input (overlapping members of a MultiPolygon, a
      // self-crossing ring in a collection): then no relation answers, shortcut or not.
      EXPECT_EQ(m.has_value(), back.has_value());
      ++no_matrix;
      std::vector<rdf::Term> pair = {wkt(a), wkt(b)};
      for (bool shortcuts : {true, false}) {
        GeometryCache::set_enabled(shortcuts);
        GeometryCache cache;
        for (std::size_t r = 0; r < RELATION_NAMES.size(); ++r) {
          bool agrees = !relation_function(cache, static_cast<Relation>(r), pair).has_value();
          if (!agrees) ++disagreements;
          EXPECT_TRUE(agrees) << RELATION_NAMES[r] << (shortcuts ? " with" : " without")
                              << " shortcuts answers without a matrix";
        }
      }
      GeometryCache::set_enabled(true);
      continue;
    }
    EXPECT_EQ(back->text(), transposed(m->text()));
    if (a.starts_with("GEOMETRYCOLLECTION") && valid(context, a)) {
      if (auto self = matrix_of(context, a, a)) {
        EXPECT_TRUE(any_pattern(*self, {"TFFF*FFF*", "FFFFFFFF2"})) << self->text();
      }
    }
    std::vector<rdf::Term> args = {wkt(a), wkt(b), rdf::Term::literal(m->text())};
    for (bool shortcuts : {true, false}) {
      GeometryCache::set_enabled(shortcuts);
      GeometryCache cache;
      EXPECT_EQ(geof_relate(cache, args), boolean_literal(true));
      std::span<const rdf::Term> pair(args.data(), 2);
      for (std::size_t r = 0; r < RELATION_NAMES.size(); ++r) {
        // Without shortcuts every relation reads the same matrix: a rotating third of them
        // per pair keeps the run short and still checks each on some 650 pairs.
        if (!shortcuts && (r + static_cast<std::size_t>(i)) % 3 != 0) continue;
        auto relation = static_cast<Relation>(r);
        auto got = relation_function(cache, relation, pair);
        bool agrees = got == boolean_literal(expected(relation, *m));
        if (!agrees) ++disagreements;
        EXPECT_TRUE(agrees) << RELATION_NAMES[r] << (shortcuts ? " with" : " without")
                            << " shortcuts, matrix " << m->text();
      }
    }
    GeometryCache::set_enabled(true);
    ++compared;
  }
  std::cout << "[ relation property ] " << compared << " pairs compared, " << no_matrix
            << " without a matrix, " << disagreements << " disagreements\n";
}

TEST(RelationProperty, CollectionsPlacePointsAsTheirMembers) {
  CollectionGenerator generate(20261215);
  GeosContext context;
  int placed = 0, undecided = 0, wrong = 0;
  for (int i = 0; i < 400; ++i) {
    std::vector<Member> members = i % 2 ? generate.crossing() : generate.touching();
    std::string collection = text_of(members);
    SCOPED_TRACE(collection);
    auto self = matrix_of(context, collection, collection);
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(any_pattern(*self, {"TFFF*FFF*"})) << self->text();
    GeometryCache cache;
    for (const Coord& p : probes(members)) {
      Place expected = oracle(context, members, p);
      if (expected == Place::Unknown) {
        ++undecided;
        continue;
      }
      std::string point = "POINT(" + text_of(p) + ")";
      SCOPED_TRACE(point + " expected " + place_name(expected));
      auto m = matrix_of(context, collection, point);
      auto back = matrix_of(context, point, collection);
      ASSERT_TRUE(m.has_value() && back.has_value());
      EXPECT_EQ(back->text(), transposed(m->text()));
      // The point's column: the collection's interior, boundary or exterior holds it.
      std::string column = {m->text()[0], m->text()[3], m->text()[6]};
      std::string want = expected == Place::Interior   ? "0FF"
                         : expected == Place::Boundary ? "F0F"
                                                       : "FF0";
      std::vector<rdf::Term> pair = {wkt(point), wkt(collection)};
      bool agrees =
          column == want &&
          relation_function(cache, Relation::SfWithin, pair) ==
              boolean_literal(expected == Place::Interior) &&
          relation_function(cache, Relation::SfTouches, pair) ==
              boolean_literal(expected == Place::Boundary);
      if (!agrees) ++wrong;
      EXPECT_TRUE(agrees) << "matrix " << m->text();
      ++placed;
    }
  }
  std::cout << "[ collection points ] " << placed << " points placed, " << undecided
            << " on several polygons' boundaries left undecided, " << wrong << " wrong\n";
}

}  // namespace
}  // namespace quarn::geo
