/*
 * Implements buffer, boundary and distance for geometry literals in any supported reference
 * system. Arguments are first brought into CRS84 degrees, so all later arithmetic works on
 * longitude and latitude. Metric buffers go through a temporary local plane, and distances combine
 * a planar nearest-point search with a haversine measurement. Invalid arguments and failed GEOS
 * calls in the entry points end in an absent result.
 */
#include "geo/functions/engine_functions.h"

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "geo/crs/crs.h"
#include "geo/crs/engine_literals.h"
#include "geo/geos/geos_ops.h"
#include "geo/geos/relate_matrix.h"
#include "geo/literals/geometry_literal.h"
#include "geo/vocabulary.h"
#include "rdf/vocab.h"
#include "util/overloaded.h"
#include "xsd/float_format.h"

namespace quarn::geo {

namespace {

// Radians per degree, needed because std::cos takes radians.
constexpr double DEG = 0.017453292519943295;

// The radius times factor is in degrees when angular is set and in metres otherwise: 2 kilometres
// become 2000, and 0.1 radian becomes about 5.73 degrees.
struct BufferUnit {
  double factor;
  bool angular;
};

std::optional<BufferUnit> buffer_unit(std::string_view iri) {
  if (!iri.starts_with(UOM)) return std::nullopt;
  std::string_view name = iri.substr(UOM.size());
  if (name == "metre" || name == "meter") return BufferUnit{1, false};
  if (name == "kilometre" || name == "kilometer") return BufferUnit{1000, false};
  if (name == "degree") return BufferUnit{1, true};
  if (name == "radian") return BufferUnit{57.29577951308232, true};
  return std::nullopt;
}

// Exact match on four datatypes; a literal of a derived type such as xsd:int is refused.
bool numeric_datatype(const rdf::Term& t) {
  if (!t.is_literal() || t.has_language()) return false;
  const std::string& d = t.datatype();
  return d == rdf::ns::XSD_DOUBLE || d == rdf::ns::XSD_FLOAT || d == rdf::ns::XSD_DECIMAL ||
         d == rdf::ns::XSD_INTEGER;
}

// line_boundary_points: endpoints counted mod 2, in order of first appearance.
MultiPoint line_boundary_points(const std::vector<const LineString*>& lines) {
  // A vector searched linearly keeps the order of first appearance, at a cost that grows with the
  // square of the number of distinct endpoints.
  std::vector<std::pair<Coord, int>> counts;
  auto count = [&](const Coord& c) {
    for (auto& [point, n] : counts)
      if (point == c) {
        ++n;
        return;
      }
    counts.push_back({c, 1});
  };
  for (const LineString* l : lines) {
    // A line with fewer than two coordinates has no pair of ends; skipping it also keeps front()
    // and back() off an empty vector.
    if (l->coords.size() < 2) continue;
    count(l->coords.front());
    count(l->coords.back());
  }
  MultiPoint out;
  // Lines (0,0)-(1,1) and (1,1)-(2,0) count (1,1) twice, so only (0,0) and (2,0) remain. A closed
  // line counts its shared end twice and leaves an empty MultiPoint.
  for (const auto& [point, n] : counts)
    if (n % 2 == 1) out.points.push_back(point);
  return out;
}

MultiLineString polygon_rings(const std::vector<Polygon>& polygons) {
  MultiLineString out;
  for (const auto& p : polygons) {
    out.members.push_back(p.exterior);
    for (const auto& r : p.interiors) out.members.push_back(r);
  }
  return out;
}

// Points have an empty boundary, expressed as an empty collection; lines give points and areas
// give their rings. The depth starts at 1 in boundary_geometry and limits the recursion through
// collections.
std::optional<Geometry> boundary_at(const Geometry& g, std::size_t depth) {
  if (depth > MAX_GEOMETRY_NESTING) return std::nullopt;
  return std::visit(
      util::Overloaded{
          [](const Point&) -> std::optional<Geometry> { return Geometry{GeometryCollection{}}; },
          [](const MultiPoint&) -> std::optional<Geometry> { return Geometry{GeometryCollection{}}; },
          [](const Line& l) -> std::optional<Geometry> {
            return Geometry{MultiPoint{{l.start, l.end}}};
          },
          [](const LineString& l) -> std::optional<Geometry> {
            return Geometry{line_boundary_points({&l})};
          },
          [](const MultiLineString& m) -> std::optional<Geometry> {
            std::vector<const LineString*> lines;
            for (const auto& l : m.members) lines.push_back(&l);
            return Geometry{line_boundary_points(lines)};
          },
          [](const Polygon& p) -> std::optional<Geometry> { return Geometry{polygon_rings({p})}; },
          [](const MultiPolygon& m) -> std::optional<Geometry> {
            return Geometry{polygon_rings(m.members)};
          },
          [&](const GeometryCollection& c) -> std::optional<Geometry> {
            GeometryCollection out;
            for (const auto& member : c.members) {
              // Each member contributes one boundary, even an empty one, so positions match the
              // input. One member nested too deeply makes the whole result absent.
              auto b = boundary_at(member, depth + 1);
              if (!b) return std::nullopt;
              out.members.push_back(std::move(*b));
            }
            return Geometry{std::move(out)};
          },
          [](const Rect& r) -> std::optional<Geometry> {
            return Geometry{polygon_rings({rect_polygon(r)})};
          },
          [](const Triangle& t) -> std::optional<Geometry> {
            return Geometry{polygon_rings({triangle_polygon(t)})};
          },
      },
      g.value);
}

// Reuses the traversal of map_geometry_coords with a step that returns its input; the geometry it
// builds is discarded.
void for_each_coord(const Geometry& g, const std::function<void(const Coord&)>& visit) {
  map_geometry_coords(g, [&](Coord c) {
    visit(c);
    return c;
  });
}

// The least haversine distance from the vertices of `from` to their planar closest points on
// `to` (prepared, so each search is indexed).
void min_haversine_distance(const GeosContext& context, const Geometry& from,
                            const GEOSPreparedGeometry* to, double& minimum) {
  auto h = context.handle();
  for_each_coord(from, [&](const Coord& v) {
    GeosGeometry point(GEOSGeom_createPointFromXY_r(h, v.x, v.y), GeosGeometryDeleter{h});
    if (!point) return;
    // The sequence belongs to this function and is destroyed before ok is tested, so a failed read
    // does not leak it. Entry 0 is the point on the first argument, here the prepared geometry.
    GEOSCoordSequence* nearest = GEOSPreparedNearestPoints_r(h, to, point.get());
    if (!nearest) return;
    Coord c;
    bool ok = GEOSCoordSeq_getXY_r(h, nearest, 0, &c.x, &c.y);
    GEOSCoordSeq_destroy_r(h, nearest);
    if (!ok) return;
    double d = haversine(v, c);
    // The minimum is shared by both calls in geo_ext_distance, so it is only ever lowered. A NaN
    // distance compares false and leaves it alone.
    if (d < minimum) minimum = d;
  });
}

}  // namespace

std::optional<Geometry> boundary_geometry(const Geometry& geometry) {
  return boundary_at(geometry, 1);
}

std::optional<rdf::Term> geo_ext_buffer(Args args) {
  if (args.size() != 3) return std::nullopt;
  auto g = parse_geometry_arg(args[0]);
  if (!g || !numeric_datatype(args[1])) return std::nullopt;
  auto radius = xsd::parse_double(args[1].value());
  if (!radius) return std::nullopt;
  auto unit_text = unit_iri_text(args[2]);
  if (!unit_text) return std::nullopt;
  auto unit = buffer_unit(*unit_text);
  if (!unit || !std::isfinite(*radius)) return std::nullopt;
  double d = *radius * unit->factor;
  // A finite radius can still overflow once multiplied by the unit factor.
  if (!std::isfinite(d)) return std::nullopt;
  const GeosContext& context = thread_geos_context();
  std::optional<MultiPolygon> result;
  // Angular radii apply directly to the degree coordinates, without projection.
  if (unit->angular) {
    result = buffer(context, *g, d);
  } else {
    auto origin = centroid(context, *g);
    if (!origin) return std::nullopt;
    // Metres per degree of latitude and of longitude, the latter shrinking with the cosine of the
    // centroid's latitude. At 60 degrees kx is 55660, so 1000 m spans about 0.018 degrees
    // east-west but 0.009 north-south.
    double ky = 110574.0, kx = 111320 * std::cos(origin->y * DEG);
    // Close to a pole kx approaches zero, and dividing by it on the way back would blow the
    // longitudes up.
    if (std::fabs(kx) < 1) return std::nullopt;
    auto projected = map_geometry_coords(*g, [&](Coord c) {
      return Coord{(c.x - origin->x) * kx, (c.y - origin->y) * ky};
    });
    if (!projected) return std::nullopt;
    result = buffer(context, *projected, d);
    if (result) {
      // Exact reverse of the projection above: scale first, then shift. The same origin, kx and ky
      // must be used in both.
      auto back = map_geometry_coords(Geometry{std::move(*result)}, [&](Coord c) {
        return Coord{c.x / kx + origin->x, c.y / ky + origin->y};
      });
      if (!back) return std::nullopt;
      // std::get throws on another alternative, so this relies on the mapping keeping a
      // MultiPolygon a MultiPolygon.
      result = std::get<MultiPolygon>(back->value);
    }
  }
  if (!result) return std::nullopt;
  return format_geometry(Geometry{std::move(*result)}, output_as_geojson(args));
}

std::optional<rdf::Term> geo_ext_boundary(Args args) {
  if (args.size() != 1) return std::nullopt;
  auto g = parse_geometry_arg(args[0]);
  if (!g) return std::nullopt;
  auto b = boundary_geometry(*g);
  if (!b) return std::nullopt;
  bool geojson = args[0].is_literal() && args[0].datatype() == GEOJSON_LITERAL;
  return format_geometry(*b, geojson);
}

std::optional<rdf::Term> geo_ext_distance(Args args) {
  if (args.size() != 3 || !args[2].is_iri()) return std::nullopt;
  auto factor = unit_factor(args[2].value());
  if (!factor) return std::nullopt;
  auto a = parse_geometry_arg(args[0]);
  if (!a) return std::nullopt;
  auto b = parse_geometry_arg(args[1]);
  if (!b) return std::nullopt;
  const GeosContext& context = thread_geos_context();
  auto ga = to_geos(context, *a), gb = to_geos(context, *b);
  if (!ga || !gb) return std::nullopt;
  auto h = context.handle();
  auto meet = intersects(context, ga.get(), gb.get());
  if (!meet) return std::nullopt;
  double distance = 0;
  // Geometries that meet are at distance 0. The vertex search alone would miss this for two lines
  // crossing between their vertices.
  if (!*meet) {
    // Infinity marks that no distance was found yet; if it survives both searches, as with no
    // vertices to visit, the check below returns nothing.
    distance = std::numeric_limits<double>::infinity();
    // A prepared geometry refers to its source, so ga and gb must outlive pa and pb, which the
    // declaration order ensures.
    GeosPrepared pa(GEOSPrepare_r(h, ga.get()), GeosPreparedDeleter{h});
    GeosPrepared pb(GEOSPrepare_r(h, gb.get()), GeosPreparedDeleter{h});
    if (!pa || !pb) return std::nullopt;
    // Both directions are needed: the closest planar pair of two separate geometries has a vertex
    // at one end at least, but it may belong to either of them.
    min_haversine_distance(context, *a, pb.get(), distance);
    min_haversine_distance(context, *b, pa.get(), distance);
  }
  if (!std::isfinite(distance)) return std::nullopt;
  // Dividing converts to the requested unit: with a factor of 1000, a distance of 2500 becomes
  // 2.5.
  return double_literal(distance / *factor);
}

}  // namespace quarn::geo
