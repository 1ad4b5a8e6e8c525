#include "geo/geos/relate_matrix.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quarn::geo {

std::optional<RelateMatrix> RelateMatrix::parse(std::string_view text) {
  if (text.size() != 9) return std::nullopt;
  RelateMatrix m;
  for (std::size_t i = 0; i < 9; ++i) {
    switch (text[i]) {
      case 'F': m.entries[i] = 0; break;
      case '0': m.entries[i] = 1; break;
      case '1': m.entries[i] = 2; break;
      case '2': m.entries[i] = 3; break;
      default: return std::nullopt;
    }
  }
  return m;
}

std::string RelateMatrix::text() const {
  std::string out;
  for (auto e : entries) out.push_back(e == 0 ? 'F' : static_cast<char>('0' + e - 1));
  return out;
}

namespace {

std::optional<RelateMatrix> plain_relate(GEOSContextHandle_t h, const GEOSGeometry* a,
                                         const GEOSGeometry* b) {
  char* text = GEOSRelate_r(h, a, b);
  if (!text) return std::nullopt;
  auto m = RelateMatrix::parse(text);
  GEOSFree_r(h, text);
  return m;
}

bool is_collection(GEOSContextHandle_t h, const GEOSGeometry* g) {
  return GEOSGeomTypeId_r(h, g) == GEOS_GEOMETRYCOLLECTION;
}

// The point set of a geometry as pieces that GEOS relates correctly: the geometry itself when
// it is no collection. A collection is the unary union of its members (so overlapping and
// adjacent members merge), split by dimension into a MultiPolygon A, a MultiLineString L and
// a MultiPoint P (or a single piece when the union is one). The union leaves L outside the
// interior of A and P apart from both, so a point of the collection is where it is in the
// highest-dimensional piece that holds it.
class PointSetPieces {
 public:
  PointSetPieces(GEOSContextHandle_t h, const GEOSGeometry* g) : h_(h) {
    if (!is_collection(h, g)) {
      list_.push_back(g);
      return;
    }
    // GEOS cannot merge some invalid members (a self-crossing ring): they are then taken
    // as they are, grouped by dimension, as GEOS takes an invalid multi-geometry.
    GeosGeometry merged(GEOSUnaryUnion_r(h, g), GeosGeometryDeleter{h});
    if (merged && (!is_collection(h, merged.get()) || GEOSisEmpty_r(h, merged.get()) == 1)) {
      list_.push_back(merged.get());
      owned_.push_back(std::move(merged));
      return;
    }
    std::array<std::vector<GeosGeometry>, 3> by_dimension;
    collect(merged ? merged.get() : g, by_dimension);
    if (failed_) return;
    constexpr std::array<int, 3> TYPES = {GEOS_MULTIPOINT, GEOS_MULTILINESTRING,
                                          GEOS_MULTIPOLYGON};
    for (int dimension = 2; dimension >= 0; --dimension) {
      if (by_dimension[dimension].empty()) continue;
      std::vector<GEOSGeometry*> members;
      for (auto& member : by_dimension[dimension]) members.push_back(member.release());
      // GEOS owns the members from here on, also when it fails.
      GeosGeometry piece(GEOSGeom_createCollection_r(h, TYPES[dimension], members.data(),
                                                     static_cast<unsigned>(members.size())),
                         GeosGeometryDeleter{h});
      if (!piece) {
        failed_ = true;
        return;
      }
      list_.push_back(piece.get());
      owned_.push_back(std::move(piece));
    }
    if (list_.empty()) list_.push_back(g);  // no non-empty member
  }

  bool failed() const { return failed_; }
  const std::vector<const GEOSGeometry*>& list() const { return list_; }

 private:
  void collect(const GEOSGeometry* g, std::array<std::vector<GeosGeometry>, 3>& out) {
    int type = GEOSGeomTypeId_r(h_, g);
    int dimension = type == GEOS_POINT                                   ? 0
                    : type == GEOS_LINESTRING || type == GEOS_LINEARRING ? 1
                    : type == GEOS_POLYGON                               ? 2
                                                                         : -1;
    if (dimension < 0) {
      int n = GEOSGetNumGeometries_r(h_, g);
      for (int i = 0; i < n; ++i) collect(GEOSGetGeometryN_r(h_, g, i), out);
    } else if (GEOSisEmpty_r(h_, g) == 0) {
      out[dimension].emplace_back(GEOSGeom_clone_r(h_, g), GeosGeometryDeleter{h_});
      if (!out[dimension].back()) failed_ = true;
    }
  }

  GEOSContextHandle_t h_;
  bool failed_ = false;
  std::vector<GeosGeometry> owned_;
  std::vector<const GEOSGeometry*> list_;
};

// Whether `g` lies in the union of the pieces: nothing of it is left once each is taken away.
std::optional<bool> covered_by(GEOSContextHandle_t h, const GEOSGeometry* g,
                               const std::vector<const GEOSGeometry*>& pieces) {
  GeosGeometry rest(GEOSGeom_clone_r(h, g), GeosGeometryDeleter{h});
  for (const GEOSGeometry* piece : pieces) {
    if (!rest) return std::nullopt;
    if (GEOSisEmpty_r(h, rest.get()) == 1) return true;
    rest.reset(GEOSDifference_r(h, rest.get(), piece));
  }
  if (!rest) return std::nullopt;
  return GEOSisEmpty_r(h, rest.get()) == 1;
}

// The pieces' matrices, one per pair (row piece of A, column piece of B).
using PieceMatrices = std::vector<std::vector<RelateMatrix>>;

// The dimension of row `row` (I or B) of piece `p` outside the union of the other side's
// pieces, the matrix of p against each being given. Each piece's exterior holds that row's
// part within it, so the least of their entries bounds it; a 2-dimensional part stays
// 2-dimensional outside lower-dimensional pieces, and a part of a lower dimension is
// relatively open in the row, so it keeps its dimension unless the pieces cover the row.
std::optional<std::uint8_t> outside_entry(GEOSContextHandle_t h, const GEOSGeometry* p,
                                          int row, const std::vector<RelateMatrix>& against,
                                          const std::vector<const GEOSGeometry*>& others) {
  std::uint8_t bound = 3;
  for (const auto& m : against) bound = std::min(bound, m.entries[row * 3 + 2]);
  if (bound == 0 || bound == 3 || others.size() == 1) return bound;
  GeosGeometry closure(row == 0 ? GEOSGeom_clone_r(h, p) : GEOSBoundary_r(h, p),
                       GeosGeometryDeleter{h});
  if (!closure) return std::nullopt;
  auto covered = covered_by(h, closure.get(), others);
  if (!covered) return std::nullopt;
  return *covered ? std::uint8_t{0} : bound;
}

}  // namespace

std::optional<RelateMatrix> relate(const GeosContext& context, const GEOSGeometry* a,
                                   const GEOSGeometry* b) {
  auto h = context.handle();
  if (!is_collection(h, a) && !is_collection(h, b)) return plain_relate(h, a, b);
  PointSetPieces pa(h, a), pb(h, b);
  if (pa.failed() || pb.failed()) return plain_relate(h, a, b);
  const auto &la = pa.list(), &lb = pb.list();
  if (la.size() == 1 && lb.size() == 1) return plain_relate(h, la[0], lb[0]);
  PieceMatrices m(la.size());
  for (std::size_t i = 0; i < la.size(); ++i)
    for (const GEOSGeometry* q : lb) {
      auto piece = plain_relate(h, la[i], q);
      if (!piece) return std::nullopt;
      m[i].push_back(*piece);
    }
  RelateMatrix out;
  // Interiors and boundaries: the union of the pieces' ones, so the largest entry.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c)
      for (const auto& row : m)
        for (const auto& piece : row)
          out.entries[r * 3 + c] = std::max(out.entries[r * 3 + c], piece.entries[r * 3 + c]);
  // A's interior and boundary outside B, and B's outside A (the transposed view).
  for (int r = 0; r < 2; ++r) {
    for (std::size_t i = 0; i < la.size(); ++i) {
      auto e = outside_entry(h, la[i], r, m[i], lb);
      if (!e) return std::nullopt;
      out.entries[r * 3 + 2] = std::max(out.entries[r * 3 + 2], *e);
    }
    for (std::size_t j = 0; j < lb.size(); ++j) {
      std::vector<RelateMatrix> against;
      for (const auto& row : m) {
        RelateMatrix t;
        for (int x = 0; x < 3; ++x)
          for (int y = 0; y < 3; ++y) t.entries[x * 3 + y] = row[j].entries[y * 3 + x];
        against.push_back(t);
      }
      auto e = outside_entry(h, lb[j], r, against, la);
      if (!e) return std::nullopt;
      out.entries[6 + r] = std::max(out.entries[6 + r], *e);
    }
  }
  out.entries[RelateMatrix::EE] = 3;
  return out;
}

std::optional<bool> intersects(const GeosContext& context, const GEOSGeometry* a,
                               const GEOSGeometry* b) {
  auto h = context.handle();
  if (is_collection(h, a) || is_collection(h, b)) {
    auto m = relate(context, a, b);
    if (!m) return std::nullopt;
    return m->non_empty(RelateMatrix::II) || m->non_empty(RelateMatrix::IB) ||
           m->non_empty(RelateMatrix::BI) || m->non_empty(RelateMatrix::BB);
  }
  char answer = GEOSIntersects_r(h, a, b);
  if (answer == 2) return std::nullopt;
  return answer == 1;
}

std::optional<bool> matches_pattern(const RelateMatrix& matrix, std::string_view pattern) {
  if (pattern.size() != 9) return std::nullopt;
  for (std::size_t i = 0; i < 9; ++i) {
    std::uint8_t entry = matrix.entries[i];
    bool match;
    switch (pattern[i]) {
      case '*': match = true; break;
      case 'T': case 't': match = entry != 0; break;
      case 'F': case 'f': match = entry == 0; break;
      case '0': match = entry == 1; break;
      case '1': match = entry == 2; break;
      case '2': match = entry == 3; break;
      default: return std::nullopt;
    }
    if (!match) return false;
  }
  return true;
}

}  // namespace quarn::geo
