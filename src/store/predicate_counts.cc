/*
 * Reads per-predicate counts without changing them: one lookup by id, and one ordered copy.
 */
#include "store/predicate_counts.h"

#include <algorithm>

namespace quarn::store {

std::uint64_t count_of(const PredicateCounts& counts, core::TermId predicate) {
  auto it = counts.find(predicate);
  return it == counts.end() ? 0 : it->second;
}

std::vector<std::pair<core::TermId, std::uint64_t>> sorted_counts(const PredicateCounts& counts) {
  std::vector<std::pair<core::TermId, std::uint64_t>> sorted(counts.begin(), counts.end());
  // Ids are unique map keys, so the tie-break leaves one possible order, however the hash map
  // iterates.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return sorted;
}

}  // namespace quarn::store
