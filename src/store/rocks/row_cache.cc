#include "store/rocks/row_cache.h"

namespace quarn::store::rocks {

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
  if (it == terms_.end()) return std::nullopt;
  return it->second;
}

void RowCache::keep(core::TermId id, rdf::Term term, std::size_t size) {
  if (bytes_ + size > BYTE_LIMIT) {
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
