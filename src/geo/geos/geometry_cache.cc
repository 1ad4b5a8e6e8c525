/*
 * Turns geometry literals into shared parsed entries, keyed by datatype and text. A lookup that
 * misses parses the literal, works out its envelope and GEOS form at once, and stores the entry.
 * Costlier facts wait until an accessor asks and are then kept in mutable fields without a lock,
 * so an entry must stay on the thread that parsed it.
 */
#include "geo/geos/geometry_cache.h"

#include <utility>

#include "geo/geos/relate_matrix.h"
#include "geo/literals/geometry_literal.h"

namespace quarn::geo {

std::atomic<bool> GeometryCache::enabled_{true};

namespace {

thread_local GeometryCache* current_cache = nullptr;

}  // namespace

GeometryCache* GeometryCache::current() { return current_cache; }

// Keeps the cache that was current before, so scopes can nest; they must end in reverse order.
GeometryCache::Scope::Scope(GeometryCache& cache) : saved_(current_cache) {
  current_cache = &cache;
}

GeometryCache::Scope::~Scope() { current_cache = saved_; }

void GeometryCache::set_enabled(bool enabled) { enabled_.store(enabled); }
bool GeometryCache::enabled() { return enabled_.load(std::memory_order_relaxed); }

const GEOSPreparedGeometry* ParsedGeometry::prepared(const GeosContext& context) const {
  if (!prepared_ && geos)
    prepared_ = GeosPrepared(GEOSPrepare_r(context.handle(), geos.get()),
                             GeosPreparedDeleter{context.handle()});
  return prepared_.get();
}

bool ParsedGeometry::valid(const GeosContext& context) const {
  // GEOSisValid_r answers 2 when it fails, so a failure counts as invalid, and that answer is
  // kept.
  if (!valid_) valid_ = geos && GEOSisValid_r(context.handle(), geos.get()) == 1;
  return *valid_;
}

const AreaEdges* ParsedGeometry::area(const GeosContext& context) const {
  // The outer optional says whether the question was asked, the inner one whether there is an
  // area, so a negative answer is also remembered.
  if (!area_) {
    auto h = context.handle();
    int type = geos ? GEOSGeomTypeId_r(h, geos.get()) : -1;
    bool polygonal = type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON;
    area_.emplace(polygonal && valid(context) ? AreaEdges::of(h, geos.get()) : std::nullopt);
  }
  return *area_ ? &**area_ : nullptr;
}

const PointsAndLines* ParsedGeometry::points_and_lines(const GeosContext& context) const {
  if (!points_and_lines_)
    points_and_lines_.emplace(lines ? read_points_and_lines(context.handle(), geos.get())
                                    : std::nullopt);
  return *points_and_lines_ ? &**points_and_lines_ : nullptr;
}

std::shared_ptr<const ParsedGeometry> GeometryCache::parse(const rdf::Term& literal) {
  auto geometry = read_geometry_literal(literal);
  if (!geometry) return nullptr;
  auto parsed = std::make_shared<ParsedGeometry>();
  parsed->envelope = Envelope::of(*geometry);
  const GeosContext& context = thread_geos_context();
  parsed->geos = to_geos(context, *geometry);
  if (parsed->geos) {
    parsed->geos_is_collection =
        GEOSGeomTypeId_r(context.handle(), parsed->geos.get()) == GEOS_GEOMETRYCOLLECTION;
    parsed->by_parts = related_by_parts(context, parsed->geos.get());
    parsed->lines = lines_without_polygon(context.handle(), parsed->geos.get());
  }
  // Moved last, because the envelope and the GEOS form are built from it above.
  parsed->geometry = std::move(*geometry);
  return parsed;
}

std::shared_ptr<const ParsedGeometry> GeometryCache::get(const rdf::Term& literal) {
  if (!literal.is_literal()) return nullptr;
  if (!enabled()) return parse(literal);
  std::string key;
  key.reserve(literal.datatype().size() + 1 + literal.value().size());
  key += literal.datatype();
  key += '\n';  // no datatype IRI holds a line break
  key += literal.value();
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  auto parsed = parse(literal);
  std::size_t size = ENTRY_OVERHEAD + key.size();
  // With a key of 1000 bytes an entry counts 1064, so 15768 such entries fit before the map is
  // emptied.
  if (cached_bytes_ + size > MAX_CACHED_BYTES) {
    entries_.clear();
    cached_bytes_ = 0;
  }
  cached_bytes_ += size;
  // A null result is stored too, so a literal that does not read is not parsed again on each
  // lookup.
  entries_.emplace(std::move(key), parsed);
  return parsed;
}

}  // namespace quarn::geo
