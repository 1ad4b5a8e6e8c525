#include "store/rocks/row_cache.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <type_traits>

#include "store/rocks/layout.h"

namespace quarn::store::rocks {

namespace {

std::atomic<std::uint64_t> hits{0};
std::atomic<std::uint64_t> misses{0};

}  // namespace

std::size_t RowCache::byte_limit() { return scaled_with_cache(std::size_t{96} << 20); }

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

template <class Directories>
auto* RowCache::slot(Directories& directories, core::TermId id) {
  auto& directory = directories[id.tag()];
  const std::uint64_t chunk = id.payload() / CHUNK;
  using Slot = std::remove_reference_t<decltype((*directory[0])[0])>;
  if (chunk >= directory.size() || !directory[chunk]) return static_cast<Slot*>(nullptr);
  return &(*directory[chunk])[id.payload() % CHUNK];
}

std::optional<rdf::Term> RowCache::find(core::TermId id) const {
  absl::ReaderMutexLock lock(&mutex_);
  const std::unique_ptr<const rdf::Term>* at = slot(directories_, id);
  if (!at || !*at) {
    misses.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  hits.fetch_add(1, std::memory_order_relaxed);
  return **at;
}

std::vector<std::size_t> RowCache::find_all(std::span<const core::TermId> ids,
                                            std::span<const std::size_t> places,
                                            std::span<std::optional<rdf::Term>> terms) const {
  // The slot of the lookup this far ahead is fetched, the term of the lookup half as far ahead
  // (named in its fetched slot) and the texts of the lookup a quarter as far ahead (named in
  // its fetched term), so the copy of a term waits for no memory read.
  constexpr std::size_t AHEAD = 16;
  // Lookups per hold of the lock, so that other readers' lookups wait for no long batch.
  constexpr std::size_t PER_HOLD = 4096;
  std::vector<std::size_t> missing;
  for (std::size_t first = 0; first < places.size(); first += PER_HOLD) {
    const std::size_t end = std::min(places.size(), first + PER_HOLD);
    absl::ReaderMutexLock lock(&mutex_);
    for (std::size_t k = first; k < end; ++k) {
      if (k + AHEAD < end) {
        if (const auto* ahead = slot(directories_, ids[places[k + AHEAD]])) __builtin_prefetch(ahead);
      }
      if (k + AHEAD / 2 < end) {
        const auto* ahead = slot(directories_, ids[places[k + AHEAD / 2]]);
        if (ahead && *ahead) {
          __builtin_prefetch(ahead->get());
          __builtin_prefetch(reinterpret_cast<const char*>(ahead->get()) + 64);
        }
      }
      if (k + AHEAD / 4 < end) {
        const auto* ahead = slot(directories_, ids[places[k + AHEAD / 4]]);
        if (ahead && *ahead) {
          __builtin_prefetch((*ahead)->value().data());
          __builtin_prefetch((*ahead)->datatype().data());
        }
      }
      const std::size_t at = places[k];
      const std::unique_ptr<const rdf::Term>* found = slot(directories_, ids[at]);
      if (found && *found) {
        terms[at] = **found;
      } else {
        missing.push_back(at);
      }
    }
  }
  hits.fetch_add(places.size() - missing.size(), std::memory_order_relaxed);
  misses.fetch_add(missing.size(), std::memory_order_relaxed);
  return missing;
}

void RowCache::keep(core::TermId id, rdf::Term term, std::size_t size) {
  const std::uint64_t chunk = id.payload() / CHUNK;
  // What the directory would take to reach the chunk (reckoned before any multiplication can
  // overflow: a directory past the limit is never grown).
  if (chunk >= byte_limit() / sizeof(Directory::value_type)) return;
  Directory* directory = &directories_[id.tag()];
  auto added = [&] {
    std::size_t bytes = size;
    if (chunk >= directory->size()) bytes += (chunk + 1 - directory->size()) * sizeof(Directory::value_type);
    if (chunk >= directory->size() || !(*directory)[chunk]) bytes += sizeof(Chunk);
    return bytes;
  };
  free_retired(RETIRED_PER_KEEP);
  if (bytes_ + added() > byte_limit()) {
    retire_all();
    if (added() > byte_limit()) return;
  }
  bytes_ += added() - size;
  if (chunk >= directory->size()) directory->resize(chunk + 1);
  std::unique_ptr<Chunk>& place = (*directory)[chunk];
  if (!place) place = std::make_unique<Chunk>();
  std::unique_ptr<const rdf::Term>& held = (*place)[id.payload() % CHUNK];
  if (held) return;
  held = std::make_unique<const rdf::Term>(std::move(term));
  bytes_ += size;
}

void RowCache::retire_all() {
  // Freeing a full cache's terms at once would hold a request for a good part of a second:
  // its chunks wait in the retired list, and the keeps that follow free them a few at a time,
  // far faster than the cache fills again. Without room for the list they are freed here.
  std::size_t chunks = retired_.size();
  for (const Directory& d : directories_) chunks += d.size();
  try {
    retired_.reserve(chunks);
    for (Directory& d : directories_) {
      for (std::unique_ptr<Chunk>& chunk : d) {
        if (chunk) retired_.push_back(std::move(chunk));
      }
    }
  } catch (const std::bad_alloc&) {
  }
  for (Directory& d : directories_) Directory().swap(d);
  bytes_ = 0;
}

void RowCache::free_retired(std::size_t chunks) {
  for (; chunks > 0 && !retired_.empty(); --chunks) retired_.pop_back();
  if (retired_.empty() && retired_.capacity() > 0) std::vector<std::unique_ptr<Chunk>>().swap(retired_);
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
  std::unique_ptr<const rdf::Term>* at = slot(directories_, id);
  if (!at || !*at) return;
  bytes_ -= cost(**at);
  at->reset();
}

void RowCache::clear() {
  clear([] { return false; });
}

bool RowCache::clear(const std::function<bool()>& stop) {
  // Freeing a full cache's terms takes a good part of a second: a batch of chunks at a time,
  // the lock given up between batches, so that stop() (which may run signal handlers) is
  // never asked while it is held.
  constexpr std::size_t CHUNKS_PER_BATCH = 256;
  for (;;) {
    {
      absl::MutexLock lock(&mutex_);
      std::size_t freed = 0;
      std::size_t gone = 0;  // bytes
      for (Directory& d : directories_) {
        while (!d.empty() && freed < CHUNKS_PER_BATCH) {
          if (d.back()) {
            for (const auto& term : *d.back()) {
              if (term) gone += cost(*term);
            }
            gone += sizeof(Chunk);
            ++freed;
          }
          d.pop_back();
          gone += sizeof(Directory::value_type);
        }
        if (d.empty()) Directory().swap(d);
      }
      bytes_ -= std::min(bytes_, gone);
      const std::size_t retired = std::min(retired_.size(), CHUNKS_PER_BATCH - freed);
      free_retired(retired);
      freed += retired;
      if (freed < CHUNKS_PER_BATCH) {
        bytes_ = 0;
        return true;
      }
    }
    if (stop()) return false;
  }
}

}  // namespace quarn::store::rocks
