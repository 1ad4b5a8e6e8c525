#include "store/rocks/row_cache.h"

namespace quarn::store::rocks {

std::optional<std::string> RowCache::find(core::TermId id) const {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(id);
  if (it == rows_.end()) return std::nullopt;
  return it->second;
}

void RowCache::insert(core::TermId id, std::string_view row) {
  std::size_t cost = row.size() + ENTRY_OVERHEAD;
  std::lock_guard lock(mutex_);
  if (bytes_ + cost > BYTE_LIMIT) {
    rows_.clear();
    bytes_ = 0;
  }
  if (rows_.try_emplace(id, row).second) bytes_ += cost;
}

void RowCache::erase(core::TermId id) {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(id);
  if (it == rows_.end()) return;
  bytes_ -= it->second.size() + ENTRY_OVERHEAD;
  rows_.erase(it);
}

void RowCache::clear() {
  std::lock_guard lock(mutex_);
  rows_.clear();
  bytes_ = 0;
}

}  // namespace quarn::store::rocks
