#pragma once
// The caches that the extension functions keep for one request (the geometry literals that
// the relation functions have read), current on the calling thread while a RequestCaches
// lives and dropped with it. A query holds one across its evaluation and the pulling of its
// answer, an update across its operations; so nothing of them reaches another request, store
// or thread, and two requests on two threads share no lock.
#include "geo/geos/geometry_cache.h"

namespace quarn::engine {

class RequestCaches {
 public:
  RequestCaches() : geometry_scope_(geometry_) {}
  RequestCaches(const RequestCaches&) = delete;
  RequestCaches& operator=(const RequestCaches&) = delete;

 private:
  geo::GeometryCache geometry_;
  geo::GeometryCache::Scope geometry_scope_;
};

}  // namespace quarn::engine
