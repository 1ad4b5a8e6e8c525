#pragma once
// The hot-term map of a bulk load: every term resolved through the dictionary during the
// load, by row, with the clock values of its first and latest use since the last eviction.
// An eviction drops only terms whose dictionary entries are already in the database, so an
// evicted term is always found again by a dictionary read.
#include <cstdint>
#include <string>

#include "core/term_id.h"
#include "util/hash_tables.h"

namespace quarn::store::rocks::bulk {

inline constexpr std::uint32_t UNSET_USE = 0xFFFFFFFF;
// Entries whose uses lie fewer resolutions apart than this are never kept hot.
inline constexpr std::uint32_t HOT_SPAN_FLOOR = 8192;
// At most about this many entries are kept hot by one eviction.
inline constexpr std::size_t HOT_CAP = 200'000;

struct HotTerm {
  core::TermId term_id;
  std::uint32_t first_use = UNSET_USE;
  std::uint32_t last_use = 0;
};

using HotTermMap = util::HashMap<std::string, HotTerm>;
// Payload counters by dictionary kind, as the store keeps them.
using KindCounters = util::HashMap<core::TermKind, std::uint64_t>;

// Removes the cold entries whose ids lie below `counters` (their dictionary entries are in
// the database), keeps the hottest of them, and unsets every remaining first use. Returns
// the number of entries kept hot.
std::uint64_t evict_cold_terms(const KindCounters& counters, HotTermMap& map);

}  // namespace quarn::store::rocks::bulk
