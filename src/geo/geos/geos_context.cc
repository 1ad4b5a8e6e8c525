#include "geo/geos/geos_context.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <variant>
#include <vector>

#include "util/cancel_flag.h"
#include "util/overloaded.h"
#include "util/thread_object.h"

namespace quarn::geo {

namespace {

void ignore_message(const char*, void*) {}

// GEOS's C API catches whatever a call throws and reports it here by its message before it
// returns the call's failure. A failed allocation is thrown again from here, so that it ends
// the request as one: read as a failed call, it would be a geometry GEOS refused, and a
// function's answer would silently be missing.
void raise_out_of_memory(const char* message, void*) {
  if (std::strcmp(message, "std::bad_alloc") == 0) throw std::bad_alloc();
}

// GEOS calls this inside its long loops (buffering, overlays, unions); a request whose cancel
// flag says stop makes the running operation fail, as a geometry error, so that a signal lands
// inside one long call. The request then stops at its next step. The callback and the request
// it makes are global to GEOS: it asks on the thread whose flag is set and the check follows at
// once on that thread.
void interrupt_when_cancelled() {
  if (util::current_cancelled()) GEOS_interruptRequest();
}

}  // namespace

GeosContext::GeosContext() : handle_(GEOS_init_r()) {
  if (!handle_) throw std::bad_alloc();
  static std::once_flag registered;
  std::call_once(registered, [] { GEOS_interruptRegisterCallback(interrupt_when_cancelled); });
  GEOSContext_setNoticeMessageHandler_r(handle_, ignore_message, nullptr);
  GEOSContext_setErrorMessageHandler_r(handle_, raise_out_of_memory, nullptr);
}

GeosContext::~GeosContext() { GEOS_finish_r(handle_); }

const GeosContext& thread_geos_context() {
  static util::ThreadObject<GeosContext> contexts;
  return contexts.get();
}

namespace {

class Converter {
 public:
  explicit Converter(GEOSContextHandle_t h) : h_(h) {}

  GeosGeometry own(GEOSGeometry* g) const { return GeosGeometry(g, GeosGeometryDeleter{h_}); }

  GeosGeometry convert(const Geometry& g, std::size_t depth) const {
    if (depth > MAX_GEOMETRY_NESTING) return own(nullptr);
    return std::visit(
        util::Overloaded{
            [&](const Point& p) { return point(p.coord); },
            [&](const Line& l) { return line(std::vector<Coord>{l.start, l.end}); },
            [&](const LineString& l) { return line(l.coords); },
            [&](const Polygon& p) { return polygon(p); },
            [&](const MultiPoint& m) {
              std::vector<GeosGeometry> parts;
              for (const auto& c : m.points) {
                parts.push_back(point(c));
                if (!parts.back()) return own(nullptr);
              }
              return collection(std::move(parts), GEOS_MULTIPOINT, GEOS_POINT);
            },
            [&](const MultiLineString& m) {
              std::vector<GeosGeometry> parts;
              for (const auto& l : m.members) {
                if (l.coords.empty()) continue;
                parts.push_back(line(l.coords));
                if (!parts.back()) return own(nullptr);
              }
              return collection(std::move(parts), GEOS_MULTILINESTRING, GEOS_LINESTRING);
            },
            [&](const MultiPolygon& m) {
              std::vector<GeosGeometry> parts;
              for (const auto& p : m.members) {
                if (p.exterior.coords.empty()) continue;
                parts.push_back(polygon(p));
                if (!parts.back()) return own(nullptr);
              }
              return collection(std::move(parts), GEOS_MULTIPOLYGON, GEOS_POLYGON);
            },
            [&](const GeometryCollection& c) {
              std::vector<GeosGeometry> parts;
              for (const auto& member : c.members) {
                auto part = convert(member, depth + 1);
                if (!part) return own(nullptr);
                if (GEOSisEmpty_r(h_, part.get()) == 1) continue;
                parts.push_back(std::move(part));
              }
              return collection(std::move(parts), GEOS_GEOMETRYCOLLECTION, -1);
            },
            [&](const Rect& r) { return polygon(rect_polygon(r)); },
            [&](const Triangle& t) { return polygon(triangle_polygon(t)); },
        },
        g.value);
  }

 private:
  GEOSContextHandle_t h_;

  static bool finite(const std::vector<Coord>& coords) {
    for (const auto& c : coords)
      if (!std::isfinite(c.x) || !std::isfinite(c.y)) return false;
    return true;
  }

  GEOSCoordSequence* sequence(const std::vector<Coord>& coords) const {
    return coordinate_sequence(h_, coords);
  }

  GeosGeometry point(const Coord& c) const {
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return own(nullptr);
    return own(GEOSGeom_createPointFromXY_r(h_, c.x, c.y));
  }

  GeosGeometry line(const std::vector<Coord>& coords) const {
    if (coords.empty()) return own(GEOSGeom_createEmptyLineString_r(h_));
    if (!finite(coords)) return own(nullptr);
    bool all_equal = true;
    for (const auto& c : coords) all_equal = all_equal && c == coords.front();
    if (all_equal) return point(coords.front());
    GEOSCoordSequence* seq = sequence(coords);
    if (!seq) return own(nullptr);
    return own(GEOSGeom_createLineString_r(h_, seq));
  }

  GEOSGeometry* ring(const std::vector<Coord>& coords) const {
    GEOSCoordSequence* seq = sequence(coords);
    return seq ? GEOSGeom_createLinearRing_r(h_, seq) : nullptr;
  }

  GeosGeometry polygon(const Polygon& p) const {
    const auto& exterior = p.exterior.coords;
    if (exterior.empty()) return own(GEOSGeom_createEmptyPolygon_r(h_));
    if (exterior.size() < 4) return line(exterior);
    if (!finite(exterior)) return own(nullptr);
    for (const auto& hole : p.interiors)
      if (!finite(hole.coords)) return own(nullptr);
    GeosGeometry shell = own(ring(exterior));
    if (!shell) return own(nullptr);
    std::vector<GeosGeometry> holes;
    for (const auto& hole : p.interiors) {
      if (hole.coords.size() < 4) continue;
      holes.push_back(own(ring(hole.coords)));
      if (!holes.back()) return own(nullptr);
    }
    std::vector<GEOSGeometry*> raw;
    raw.reserve(holes.size());
    for (auto& hole : holes) raw.push_back(hole.release());
    // GEOS owns the rings from here on, also when it fails.
    return own(GEOSGeom_createPolygon_r(h_, shell.release(), raw.data(),
                                        static_cast<unsigned int>(raw.size())));
  }

  // A collection of the parts: of multi_type when every part has member_type, else a
  // GeometryCollection.
  GeosGeometry collection(std::vector<GeosGeometry> parts, int multi_type, int member_type) const {
    int type = multi_type;
    for (const auto& part : parts)
      if (GEOSGeomTypeId_r(h_, part.get()) != member_type) type = GEOS_GEOMETRYCOLLECTION;
    if (parts.empty()) return own(GEOSGeom_createEmptyCollection_r(h_, multi_type));
    std::vector<GEOSGeometry*> raw;
    raw.reserve(parts.size());
    for (auto& part : parts) raw.push_back(part.release());
    // GEOS owns the parts from here on, also when it fails.
    return own(GEOSGeom_createCollection_r(h_, type, raw.data(),
                                           static_cast<unsigned int>(raw.size())));
  }
};

}  // namespace

GeosGeometry to_geos(const GeosContext& context, const Geometry& geometry) {
  return Converter(context.handle()).convert(geometry, 1);
}

static_assert(sizeof(Coord) == 2 * sizeof(double));

std::optional<std::vector<Coord>> coordinates_of(GEOSContextHandle_t h, const GEOSGeometry* g) {
  const GEOSCoordSequence* seq = g ? GEOSGeom_getCoordSeq_r(h, g) : nullptr;
  unsigned int size = 0;
  if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size)) return std::nullopt;
  std::vector<Coord> out(size);
  if (size > 0 &&
      !GEOSCoordSeq_copyToBuffer_r(h, seq, reinterpret_cast<double*>(out.data()), 0, 0))
    return std::nullopt;
  return out;
}

GEOSCoordSequence* coordinate_sequence(GEOSContextHandle_t h, const std::vector<Coord>& coords) {
  if (coords.size() > std::numeric_limits<unsigned int>::max()) return nullptr;
  return GEOSCoordSeq_copyFromBuffer_r(h, reinterpret_cast<const double*>(coords.data()),
                                       static_cast<unsigned int>(coords.size()), 0, 0);
}

}  // namespace quarn::geo
