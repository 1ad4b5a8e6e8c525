/*
 * Picks which resolved terms survive an eviction. A first pass gathers the use spans of the terms
 * that may be dropped and derives a threshold from them; a second erases what falls below it and
 * starts a new measuring period for the rest.
 */
#include "store/rocks/bulk/hot_terms.h"

#include <algorithm>
#include <vector>

namespace quarn::store::rocks::bulk {
namespace {

// An unset first use is the largest value, so it normally gives 0 rather than wrapping.
std::uint32_t span(const HotTerm& term) {
  return term.last_use < term.first_use ? 0 : term.last_use - term.first_use;
}

}  // namespace

std::uint64_t evict_cold_terms(const KindCounters& counters, HotTermMap& map) {
  auto eligible = [&](const HotTerm& term) {
    auto it = counters.find(term.term_id.kind());
    return it != counters.end() && term.term_id.payload() < it->second;
  };
  std::vector<std::uint32_t> spans;
  for (const auto& [row, term] : map) {
    if (eligible(term) && term.first_use != UNSET_USE && span(term) >= HOT_SPAN_FLOOR) {
      spans.push_back(span(term));
    }
  }
  std::uint32_t threshold = HOT_SPAN_FLOOR;
  if (spans.size() > HOT_CAP) {
    // With 250,000 spans this is index 50,000 in ascending order, leaving 200,000 at or above it;
    // ties may keep more.
    auto nth = spans.begin() + static_cast<std::ptrdiff_t>(spans.size() - HOT_CAP);
    std::nth_element(spans.begin(), nth, spans.end());
    threshold = std::max(threshold, *nth);
  }
  std::uint64_t kept = 0;
  for (auto it = map.begin(); it != map.end();) {
    HotTerm& term = it->second;
    bool keep = !eligible(term) || (term.first_use != UNSET_USE && span(term) >= threshold);
    if (!keep) {
      map.erase(it++);
      continue;
    }
    if (eligible(term)) ++kept;
    term.first_use = UNSET_USE;
    ++it;
  }
  map.rehash(0);
  return kept;
}

}  // namespace quarn::store::rocks::bulk
