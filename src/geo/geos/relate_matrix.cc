#include "geo/geos/relate_matrix.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "geo/geos/geometry_cache.h"
#include "geo/geos/line_area_relate.h"
#include "geo/geos/line_cover.h"
#include "geo/geos/line_relate.h"
#include "geo/geos/point_set_parts.h"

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

// GEOS's matrix under a boundary rule: the mod-2 rule of Simple Features for geometries as
// they are, the endpoint rule (every end of a line lies on its boundary) for carriers.
std::optional<RelateMatrix> plain_relate(GEOSContextHandle_t h, const GEOSGeometry* a,
                                         const GEOSGeometry* b,
                                         int rule = GEOSRELATE_BNR_MOD2) {
  char* text = GEOSRelateBoundaryNodeRule_r(h, a, b, rule);
  if (!text) return std::nullopt;
  auto m = RelateMatrix::parse(text);
  GEOSFree_r(h, text);
  return m;
}

// The entries of a carrier's interior and boundary against a geometry apart from it (its
// dimensions, the boundary under the endpoint rule); nothing for an empty carrier or one of
// mixed kinds.
std::optional<std::pair<std::uint8_t, std::uint8_t>> own_entries(GEOSContextHandle_t h,
                                                                 const GEOSGeometry* g) {
  if (GEOSisEmpty_r(h, g) != 0) return std::nullopt;
  switch (GEOSGeomTypeId_r(h, g)) {
    case GEOS_POINT:
    case GEOS_MULTIPOINT: return std::pair{std::uint8_t{1}, std::uint8_t{0}};
    case GEOS_LINESTRING:
    case GEOS_MULTILINESTRING: return std::pair{std::uint8_t{2}, std::uint8_t{1}};
    case GEOS_POLYGON:
    case GEOS_MULTIPOLYGON: return std::pair{std::uint8_t{3}, std::uint8_t{2}};
    default: return std::nullopt;
  }
}

struct Box {
  double min_x, min_y, max_x, max_y;
};

std::optional<Box> box_of(GEOSContextHandle_t h, const GEOSGeometry* g) {
  Box b;
  if (!GEOSGeom_getXMin_r(h, g, &b.min_x) || !GEOSGeom_getYMin_r(h, g, &b.min_y) ||
      !GEOSGeom_getXMax_r(h, g, &b.max_x) || !GEOSGeom_getYMax_r(h, g, &b.max_y))
    return std::nullopt;
  return b;
}

// The matrix of two carriers under the endpoint rule, without GEOS where their bounding
// boxes share no point: then each lies wholly outside the other.
std::optional<RelateMatrix> carrier_relate(GEOSContextHandle_t h, const GEOSGeometry* a,
                                           const GEOSGeometry* b) {
  auto ea = own_entries(h, a), eb = own_entries(h, b);
  std::optional<Box> ba, bb;
  if (ea && eb) ba = box_of(h, a), bb = box_of(h, b);
  if (ba && bb && (ba->max_x < bb->min_x || bb->max_x < ba->min_x || ba->max_y < bb->min_y ||
                   bb->max_y < ba->min_y)) {
    RelateMatrix m;
    m.entries[RelateMatrix::IE] = ea->first;
    m.entries[RelateMatrix::BE] = ea->second;
    m.entries[RelateMatrix::EI] = eb->first;
    m.entries[RelateMatrix::EB] = eb->second;
    m.entries[RelateMatrix::EE] = 3;
    return m;
  }
  return plain_relate(h, a, b, GEOSRELATE_BNR_ENDPOINT);
}

bool is_collection(GEOSContextHandle_t h, const GEOSGeometry* g) {
  return GEOSGeomTypeId_r(h, g) == GEOS_GEOMETRYCOLLECTION;
}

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

bool is_areal(GEOSContextHandle_t h, const GEOSGeometry* g) {
  int type = GEOSGeomTypeId_r(h, g);
  return type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON;
}

bool is_lineal(GEOSContextHandle_t h, const GEOSGeometry* g) {
  int type = GEOSGeomTypeId_r(h, g);
  return type == GEOS_LINESTRING || type == GEOS_MULTILINESTRING;
}

// The dimension of a part outside the point set that the other side's carriers cover, the
// matrix of the part's carrier against each being given. Each carrier's exterior holds that
// row's part within it, so the least of their entries bounds it; a 2-dimensional part stays
// 2-dimensional outside lower-dimensional carriers, and a part of a lower dimension is
// relatively open in its closure, so it keeps its dimension unless the carriers cover that.
// A single point outside each carrier is outside them all. Only the carriers that meet the
// part can cover any of it (and, being closed, its closure). Whether lines cover a line is
// decided exactly (line_cover.h) where no carrier is areal.
std::optional<std::uint8_t> outside_entry(GEOSContextHandle_t h, const GEOSGeometry* carrier,
                                          int row, const std::vector<RelateMatrix>& against,
                                          const std::vector<const GEOSGeometry*>& others) {
  std::uint8_t bound = 3;
  std::vector<const GEOSGeometry*> meeting;
  for (std::size_t i = 0; i < against.size(); ++i) {
    const auto& m = against[i];
    bound = std::min(bound, m.entries[row * 3 + 2]);
    if (m.entries[row * 3] != 0 || m.entries[row * 3 + 1] != 0) meeting.push_back(others[i]);
  }
  if (bound == 0 || bound == 3 || meeting.size() <= 1 ||
      GEOSGeomTypeId_r(h, carrier) == GEOS_POINT)
    return bound;
  std::optional<bool> covered;
  if (row == 0 && is_lineal(h, carrier) &&
      std::none_of(meeting.begin(), meeting.end(),
                   [&](const GEOSGeometry* g) { return is_areal(h, g); })) {
    covered = lines_cover(h, carrier, meeting);
  } else {
    GeosGeometry closure(row == 0 ? GEOSGeom_clone_r(h, carrier) : GEOSBoundary_r(h, carrier),
                         GeosGeometryDeleter{h});
    if (!closure) return std::nullopt;
    covered = covered_by(h, closure.get(), meeting);
  }
  if (!covered) return std::nullopt;
  return *covered ? std::uint8_t{0} : bound;
}

RelateMatrix transposed(const RelateMatrix& m) {
  RelateMatrix t;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) t.entries[x * 3 + y] = m.entries[y * 3 + x];
  return t;
}

// The matrix of two point sets from their parts: an entry of the interiors and boundaries is
// the largest one of the parts that lie there, and an entry of an exterior the largest of the
// other side's parts outside the point set.
std::optional<RelateMatrix> relate_parts(GEOSContextHandle_t h, const PointSetParts& a,
                                         const PointSetParts& b) {
  const auto &ca = a.carriers(), &cb = b.carriers();
  std::vector<std::vector<RelateMatrix>> m(ca.size());
  for (std::size_t i = 0; i < ca.size(); ++i)
    for (const GEOSGeometry* q : cb) {
      auto piece = carrier_relate(h, ca[i], q);
      if (!piece) return std::nullopt;
      m[i].push_back(*piece);
    }
  RelateMatrix out;
  for (const auto& pa : a.parts())
    for (const auto& pb : b.parts()) {
      auto& entry = out.entries[pa.location * 3 + pb.location];
      entry = std::max(entry, m[pa.carrier][pb.carrier].entries[pa.row * 3 + pb.row]);
    }
  for (const auto& pa : a.parts()) {
    auto e = outside_entry(h, ca[pa.carrier], pa.row, m[pa.carrier], cb);
    if (!e) return std::nullopt;
    auto& entry = out.entries[pa.location * 3 + 2];
    entry = std::max(entry, *e);
  }
  for (const auto& pb : b.parts()) {
    std::vector<RelateMatrix> against;
    for (const auto& row : m) against.push_back(transposed(row[pb.carrier]));
    auto e = outside_entry(h, cb[pb.carrier], pb.row, against, ca);
    if (!e) return std::nullopt;
    auto& entry = out.entries[6 + pb.location];
    entry = std::max(entry, *e);
  }
  out.entries[RelateMatrix::EE] = 3;
  return out;
}

}  // namespace

bool related_by_parts(const GeosContext& context, const GEOSGeometry* g) {
  auto h = context.handle();
  switch (GEOSGeomTypeId_r(h, g)) {
    case GEOS_GEOMETRYCOLLECTION: return true;
    case GEOS_LINESTRING:
    case GEOS_MULTILINESTRING: return GEOSisSimple_r(h, g) != 1;
    default: return false;
  }
}

namespace {

std::optional<RelateMatrix> relate(const GeosContext& context, const GEOSGeometry* a,
                                   bool a_by_parts, const GEOSGeometry* b, bool b_by_parts) {
  auto h = context.handle();
  if (points_and_lines_only(h, a) && points_and_lines_only(h, b))
    return relate_points_and_lines(h, a, b);
  if (!a_by_parts && !b_by_parts) return plain_relate(h, a, b);
  PointSetParts pa(h, a, a_by_parts, b), pb(h, b, b_by_parts, a);
  if (pa.failed() || pb.failed()) return plain_relate(h, a, b);
  if (pa.whole() && pb.whole()) return plain_relate(h, pa.whole(), pb.whole());
  if (!pa.split() || !pb.split()) return std::nullopt;
  return relate_parts(h, pa, pb);
}

// The matrix of points and lines against an area, transposed when the area is A; nothing
// where the exact relation leaves it to GEOS.
std::optional<RelateMatrix> relate_lines_to_area(const PointsAndLines& lines,
                                                 const AreaEdges& area, bool area_is_a) {
  auto m = relate_to_area(lines, area);
  if (m && area_is_a) return transposed(*m);
  return m;
}

}  // namespace

std::optional<RelateMatrix> relate(const GeosContext& context, const GEOSGeometry* a,
                                   const GEOSGeometry* b) {
  auto h = context.handle();
  for (bool area_is_a : {false, true}) {
    const GEOSGeometry *lines = area_is_a ? b : a, *area = area_is_a ? a : b;
    if (!lines_without_polygon(h, lines)) continue;
    auto edges = AreaEdges::of(h, area);
    if (!edges || GEOSisValid_r(h, area) != 1) continue;
    if (auto read = read_points_and_lines(h, lines))
      if (auto m = relate_lines_to_area(*read, *edges, area_is_a)) return m;
  }
  return relate(context, a, related_by_parts(context, a), b, related_by_parts(context, b));
}

std::optional<RelateMatrix> relate(const GeosContext& context, const ParsedGeometry& a,
                                   const ParsedGeometry& b) {
  if (!a.geos || !b.geos) return std::nullopt;
  if (const PointsAndLines* lines = a.points_and_lines(context))
    if (const AreaEdges* area = b.area(context))
      if (auto m = relate_lines_to_area(*lines, *area, false)) return m;
  if (const PointsAndLines* lines = b.points_and_lines(context))
    if (const AreaEdges* area = a.area(context))
      if (auto m = relate_lines_to_area(*lines, *area, true)) return m;
  return relate(context, a.geos.get(), a.by_parts, b.geos.get(), b.by_parts);
}

bool lines_against_area(const GeosContext& context, const ParsedGeometry& a,
                        const ParsedGeometry& b) {
  return (a.lines && b.area(context)) || (b.lines && a.area(context));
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
