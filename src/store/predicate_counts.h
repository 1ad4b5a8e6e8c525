#pragma once
// PredicateCounts: the number of stored quads of each predicate, which both stores keep in
// memory to answer Storage::predicate_count and Storage::predicate_counts. A predicate without
// quads has no entry.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/term_id.h"
#include "util/hash_tables.h"

namespace quarn::store {

using PredicateCounts = util::HashMap<core::TermId, std::uint64_t, core::TermIdHash>;

// The count of `predicate`; 0 when it has none.
std::uint64_t count_of(const PredicateCounts& counts, core::TermId predicate);

// Every count, sorted by count descending, then id ascending.
std::vector<std::pair<core::TermId, std::uint64_t>> sorted_counts(const PredicateCounts& counts);

}  // namespace quarn::store
