// The relation functions against the DE-9IM matrix over generated pairs of geometries of
// every kind (points, lines, polygons with holes, multi-geometries, collections whose members
// overlap or touch, invalid polygons, empties), on a half-unit grid so that geometries touch,
// cross and coincide often. For every pair: each of the 24 relations, with the prefilters,
// prepared predicates and caches on and with them off, answers what its pattern answers on the
// matrix; geof:relate accepts the matrix itself; and the matrix of B against A is the
// transpose of A against B. A collection also equals itself.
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

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string geometry(int depth = 0) {
    switch (pick(depth == 0 ? 12 : 10)) {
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
};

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
        EXPECT_TRUE(any_pattern(*self, {"T*F**FFF*", "FFFFFFFF2"})) << self->text();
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

}  // namespace
}  // namespace quarn::geo
