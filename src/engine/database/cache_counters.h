#pragma once
// The hit and miss counts and sizes of the persistent stores' caches in this process, which
// the binding hands to benchmarks.
#include "store/rocks/cache_counters.h"

namespace quarn::engine {

using store::CacheCounters;
using store::cache_counters;

}  // namespace quarn::engine
