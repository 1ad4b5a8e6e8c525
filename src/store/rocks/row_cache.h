#pragma once
// RowCache: the terms of the "id2str" rows decoded so far, kept in memory so that decoding a
// term a second time, in the same request or a later one, costs a lookup and a copy instead
// of a RocksDB read and a row decode. A row never changes once written under its id, so an
// entry stays right for as long as the store is open; writes of "id2str" rows drop their ids
// all the same, and the store clears the cache around bulk loads, the one path that can leave
// rows behind that a later open discards. Readers run in parallel under the store's read lock,
// so the cache takes its own lock: shared by lookups, which change nothing, and held alone by
// the writes.
// The terms are placed by id, not hashed: per kind of id, a directory of chunks of CHUNK
// neighbouring payloads (ids are handed out one after another), each slot holding its term or
// nothing. A batch of ids in id order, as decoders ask for them, then reads the directory,
// the chunks and the terms (kept in the order they came in) front to back, where the slots of
// a hash table would be reached at random, each a wait on memory once the table outgrows the
// processor's caches.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "core/term_id.h"
#include "rdf/term.h"

namespace quarn::store::rocks {

class RowCache {
 public:
  // Past this many bytes (texts, a per-entry overhead and the directories and chunks) the
  // cache starts over: 96 MiB beside the least block cache, scaled with the block cache's
  // capacity (which follows an address-space limit's room).
  static std::size_t byte_limit();
  // Finds and misses of every store of the process, for benchmarks.
  struct Counters {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
  };
  static Counters counters();

  std::optional<rdf::Term> find(core::TermId id) const;
  // Looks up the ids at `places` of `ids` under one hold of the lock, each found term put in
  // its place of `terms`; answers the places not found, in their order. The memory of the
  // lookups ahead is fetched while one is read.
  std::vector<std::size_t> find_all(std::span<const core::TermId> ids,
                                    std::span<const std::size_t> places,
                                    std::span<std::optional<rdf::Term>> terms) const;
  void insert(core::TermId id, const rdf::Term& term);
  // Inserts many under one hold of the lock: threads that decode slices of one batch would
  // otherwise queue for it at every term.
  void insert_all(std::vector<std::pair<core::TermId, rdf::Term>> entries);
  void erase(core::TermId id);
  void clear();
  // As clear(), asking stop() between batches of terms freed; when it says stop, the terms
  // not yet freed stay (each still right) and the answer is false.
  bool clear(const std::function<bool()>& stop);

 private:
  static constexpr std::size_t CHUNK = 64;
  using Chunk = std::array<std::unique_ptr<const rdf::Term>, CHUNK>;
  using Directory = std::vector<std::unique_ptr<Chunk>>;
  // Roughly what a term's node and its string headers cost besides its texts.
  static constexpr std::size_t ENTRY_OVERHEAD = 160;
  static std::size_t cost(const rdf::Term& term);
  // The slot of an id in `directories` (the cache's own, const or not): nullptr when its chunk
  // is not there.
  template <class Directories>
  static auto* slot(Directories& directories, core::TermId id);
  // Keeps a term of the given cost, emptying the cache first when it would overflow; a term
  // whose directory alone would overflow is not kept.
  void keep(core::TermId id, rdf::Term term, std::size_t size) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Empties the directories into the retired list (the cache starting over).
  void retire_all() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Frees up to `chunks` retired chunks.
  void free_retired(std::size_t chunks) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Retired chunks each keep frees: the list is gone long before the cache is full again.
  static constexpr std::size_t RETIRED_PER_KEEP = 16;

  mutable absl::Mutex mutex_;
  std::array<Directory, 16> directories_ ABSL_GUARDED_BY(mutex_);  // by the id's tag
  std::size_t bytes_ ABSL_GUARDED_BY(mutex_) = 0;
  // The chunks of the last start-over not yet freed: no lookup reaches them.
  std::vector<std::unique_ptr<Chunk>> retired_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace quarn::store::rocks
