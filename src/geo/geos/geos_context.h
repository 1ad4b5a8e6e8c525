#pragma once
// GEOS through its reentrant C API: a context handle (its notices and errors are dropped;
// a failed call shows as a null or error return, except a failed allocation inside GEOS,
// which the call throws as std::bad_alloc), owned geometries, and the conversion of a
// Geometry into a GEOS geometry. A context serves one thread at a time.
#include <geos_c.h>

#include <memory>
#include <optional>
#include <vector>

#include "geo/geometry.h"

namespace quarn::geo {

class GeosContext {
 public:
  GeosContext();
  ~GeosContext();
  GeosContext(const GeosContext&) = delete;
  GeosContext& operator=(const GeosContext&) = delete;

  GEOSContextHandle_t handle() const { return handle_; }

 private:
  GEOSContextHandle_t handle_;
};

// The calling thread's own context, for work that no cache owns.
const GeosContext& thread_geos_context();

struct GeosGeometryDeleter {
  GEOSContextHandle_t handle;
  void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(handle, g); }
};
using GeosGeometry = std::unique_ptr<GEOSGeometry, GeosGeometryDeleter>;

struct GeosPreparedDeleter {
  GEOSContextHandle_t handle;
  void operator()(const GEOSPreparedGeometry* g) const { GEOSPreparedGeom_destroy_r(handle, g); }
};
using GeosPrepared = std::unique_ptr<const GEOSPreparedGeometry, GeosPreparedDeleter>;

// The GEOS form of a geometry, for relations; nothing when a coordinate is not finite, when
// GEOS refuses it, or when it nests too deeply. Shapes GEOS cannot hold become the shape
// they are topologically: a line whose coordinates are all equal becomes a Point, a polygon
// whose closed exterior has fewer than four coordinates becomes that ring as a line (or a
// Point), interior rings of fewer than four coordinates are dropped, and empty members of
// collections are left out. A multi-geometry whose members thereby change kind becomes a
// GeometryCollection.
GeosGeometry to_geos(const GeosContext& context, const Geometry& geometry);

// The coordinates of a Point, LineString or LinearRing; nothing when GEOS fails.
std::optional<std::vector<Coord>> coordinates_of(GEOSContextHandle_t h, const GEOSGeometry* g);

// A new coordinate sequence holding the coordinates, which the caller owns; null when GEOS
// fails.
GEOSCoordSequence* coordinate_sequence(GEOSContextHandle_t h, const std::vector<Coord>& coords);

}  // namespace quarn::geo
