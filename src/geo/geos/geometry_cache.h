#pragma once
// A cache from geometry literal to its parsed geometry, envelope and GEOS form, so that a
// join over N × M pairs reads each literal once instead of once per pair. It answers exactly
// what reading the literal again would. One cache serves one request on one thread: the
// engine makes one current on the calling thread for the length of each request
// (GeometryCache::Scope) and drops it at the end, so nothing of it is shared between
// requests, stores or threads and no lock is taken. Its GEOS geometries are made, used and
// destroyed with the calling thread's own GEOS context (thread_geos_context()). A function
// finds the cache of the request it serves through GeometryCache::current().
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "geo/geometry.h"
#include "geo/geos/area_edges.h"
#include "geo/geos/envelope.h"
#include "geo/geos/geos_context.h"
#include "geo/geos/line_relate.h"
#include "rdf/term.h"
#include "util/hash_tables.h"

namespace quarn::geo {

struct ParsedGeometry {
  Geometry geometry;
  Envelope envelope;
  GeosGeometry geos;  // null when GEOS cannot hold the geometry (non-finite coordinates)
  bool geos_is_collection = false;
  bool by_parts = false;  // what related_by_parts answers for `geos` (relate_matrix.h)
  bool lines = false;     // what lines_without_polygon answers for `geos` (line_relate.h)

  // The prepared form of `geos`, made on first use.
  const GEOSPreparedGeometry* prepared(const GeosContext& context) const;
  // Whether GEOS finds `geos` valid, asked on first use.
  bool valid(const GeosContext& context) const;
  // The edges of `geos` when it is a valid Polygon or MultiPolygon (area_edges.h), made on
  // first use; null otherwise.
  const AreaEdges* area(const GeosContext& context) const;
  // The point set of `geos` when it holds only points and lines, a line among them
  // (read_points_and_lines), read on first use; null otherwise or when GEOS fails.
  const PointsAndLines* points_and_lines(const GeosContext& context) const;

 private:
  mutable GeosPrepared prepared_{nullptr, GeosPreparedDeleter{nullptr}};
  mutable std::optional<bool> valid_;
  mutable std::optional<std::optional<AreaEdges>> area_;
  mutable std::optional<std::optional<PointsAndLines>> points_and_lines_;
};

class GeometryCache {
 public:
  // Whether caches and prefilters are used: on by default. Off serves only to measure what
  // they save; answers are the same either way.
  static void set_enabled(bool enabled);
  static bool enabled();

  GeometryCache() = default;
  GeometryCache(const GeometryCache&) = delete;
  GeometryCache& operator=(const GeometryCache&) = delete;

  // The cache that a Scope on this thread made current, or null.
  static GeometryCache* current();

  // Makes a cache current on this thread for its lifetime.
  class Scope {
   public:
    explicit Scope(GeometryCache& cache);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    GeometryCache* saved_;
  };

  // The literal read with read_geometry_literal, with its envelope and GEOS form; null when
  // it does not read. The entry stays valid while the caller holds it, also when the cache
  // starts over.
  std::shared_ptr<const ParsedGeometry> get(const rdf::Term& literal);

 private:
  // Past this many bytes of cached literal text (each entry counting at least
  // ENTRY_OVERHEAD) the cache starts over, bounding its memory.
  static constexpr std::size_t MAX_CACHED_BYTES = std::size_t{16} << 20;
  static constexpr std::size_t ENTRY_OVERHEAD = 64;

  static std::shared_ptr<const ParsedGeometry> parse(const rdf::Term& literal);

  util::HashMap<std::string, std::shared_ptr<const ParsedGeometry>> entries_;
  std::size_t cached_bytes_ = 0;
  static std::atomic<bool> enabled_;
};

}  // namespace quarn::geo
