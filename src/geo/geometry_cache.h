#pragma once
// A cache from geometry literal to its parsed geometry, envelope and GEOS form, owned by a
// library function's registration in one evaluator configuration, so that a join over N × M
// pairs reads each literal once instead of once per pair. It answers exactly what reading the
// literal again would. All work on it, GEOS calls included, runs under its lock with its own
// GEOS context (made on first use); it is dropped with the configuration. A function finds
// the cache of the call it serves through GeometryCache::current().
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "geo/envelope.h"
#include "geo/geometry.h"
#include "geo/geos_context.h"
#include "rdf/term.h"

namespace quarn::geo {

struct ParsedGeometry {
  Geometry geometry;
  Envelope envelope;
  GeosGeometry geos;  // null when GEOS cannot hold the geometry (non-finite coordinates)
  bool geos_is_collection = false;

  // The prepared form of `geos`, made on first use.
  const GEOSPreparedGeometry* prepared(const GeosContext& context) const;
  // Whether GEOS finds `geos` valid, asked on first use.
  bool valid(const GeosContext& context) const;

 private:
  mutable GeosPrepared prepared_{nullptr, GeosPreparedDeleter{nullptr}};
  mutable std::optional<bool> valid_;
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

  // Held by a caller for the whole of its work with the cache and the context.
  std::mutex& mutex() { return mutex_; }
  const GeosContext& context();

  // The literal read with read_geometry_literal, with its envelope and GEOS form; null when
  // it does not read.
  std::shared_ptr<const ParsedGeometry> get(const rdf::Term& literal);

 private:
  // Past this many bytes of cached literal text (each entry counting at least
  // ENTRY_OVERHEAD) the cache starts over, bounding its memory.
  static constexpr std::size_t MAX_CACHED_BYTES = std::size_t{16} << 20;
  static constexpr std::size_t ENTRY_OVERHEAD = 64;

  std::shared_ptr<const ParsedGeometry> parse(const rdf::Term& literal);

  std::mutex mutex_;
  std::optional<GeosContext> context_;
  absl::flat_hash_map<std::string, std::shared_ptr<const ParsedGeometry>> entries_;
  std::size_t cached_bytes_ = 0;
  static std::atomic<bool> enabled_;
};

}  // namespace quarn::geo
