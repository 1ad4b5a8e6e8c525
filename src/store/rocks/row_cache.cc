#include "store/rocks/row_cache.h"

#include <algorithm>
#include <atomic>

#include "store/rocks/layout.h"

namespace quarn::store::rocks {

namespace {

std::atomic<std::uint64_t> hits{0};
std::atomic<std::uint64_t> misses{0};

}  // namespace

std::size_t RowCache::byte_limit() {
  static const std::size_t limit = scaled_with_cache(std::size_t{96} << 20);
  return limit;
}

RowCache::Counters RowCache::counters() {
  return {hits.load(std::memory_order_relaxed), misses.load(std::memory_order_relaxed)};
}

std::size_t RowCache::cost(const rdf::Term& term) {
  std::size_t texts = term.value().size() + term.datatype().size() + term.language().size();
  if (term.is_triple()) {
    const rdf::Triple& t = term.triple();
    texts += cost(t.subject) + cost(t.predicate) + cost(t.object);
  }
  return texts + ENTRY_OVERHEAD;
}

std::optional<rdf::Term> RowCache::find(core::TermId id) const {
  absl::MutexLock lock(&mutex_);
  auto it = terms_.find(id);
  if (it == terms_.end()) {
    misses.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  hits.fetch_add(1, std::memory_order_relaxed);
  return it->second;
}

std::vector<std::size_t> RowCache::find_all(std::span<const core::TermId> ids,
                                            std::span<const std::size_t> places,
                                            std::span<std::optional<rdf::Term>> terms) const {
  // The slot of the lookup this far ahead is fetched, and the texts of the lookup half as
  // far ahead (found in its fetched slot), so the copy of a term waits for no memory read.
  constexpr std::size_t AHEAD = 16;
  // Lookups per hold of the lock, so that other readers' lookups wait for no long batch.
  constexpr std::size_t PER_HOLD = 4096;
  std::vector<std::size_t> missing;
  for (std::size_t first = 0; first < places.size(); first += PER_HOLD) {
    const std::size_t end = std::min(places.size(), first + PER_HOLD);
    absl::MutexLock lock(&mutex_);
    for (std::size_t k = first; k < end; ++k) {
      if (k + AHEAD < end) terms_.prefetch(ids[places[k + AHEAD]]);
      if (k + AHEAD / 2 < end) {
        auto ahead = terms_.find(ids[places[k + AHEAD / 2]]);
        if (ahead != terms_.end()) {
          __builtin_prefetch(ahead->second.value().data());
          __builtin_prefetch(ahead->second.datatype().data());
        }
      }
      const std::size_t at = places[k];
      auto it = terms_.find(ids[at]);
      if (it == terms_.end()) {
        missing.push_back(at);
      } else {
        terms[at] = it->second;
      }
    }
  }
  hits.fetch_add(places.size() - missing.size(), std::memory_order_relaxed);
  misses.fetch_add(missing.size(), std::memory_order_relaxed);
  return missing;
}

void RowCache::keep(core::TermId id, rdf::Term term, std::size_t size) {
  if (bytes_ + size > byte_limit()) {
    terms_.clear();
    bytes_ = 0;
  }
  if (terms_.try_emplace(id, std::move(term)).second) bytes_ += size;
}

void RowCache::insert(core::TermId id, const rdf::Term& term) {
  std::size_t size = cost(term);
  absl::MutexLock lock(&mutex_);
  keep(id, term, size);
}

void RowCache::insert_all(std::vector<std::pair<core::TermId, rdf::Term>> entries) {
  std::vector<std::size_t> sizes;
  sizes.reserve(entries.size());
  for (const auto& entry : entries) sizes.push_back(cost(entry.second));
  absl::MutexLock lock(&mutex_);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keep(entries[i].first, std::move(entries[i].second), sizes[i]);
  }
}

void RowCache::erase(core::TermId id) {
  absl::MutexLock lock(&mutex_);
  auto it = terms_.find(id);
  if (it == terms_.end()) return;
  bytes_ -= cost(it->second);
  terms_.erase(it);
}

void RowCache::clear() {
  absl::MutexLock lock(&mutex_);
  terms_.clear();
  bytes_ = 0;
}

}  // namespace quarn::store::rocks
