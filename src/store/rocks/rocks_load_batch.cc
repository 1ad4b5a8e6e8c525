// Batched inserts of the persistent store: a batch of a plain load is interned and inserted
// as one atomic write with the log on, so that a crash keeps the batches written before it
// whole and nothing of a later one. Each dictionary term of the batch is read once; quads
// with a term new in the batch cannot be stored yet and skip the point read; the counters,
// statistics and graph registrations are written once per batch with their final values;
// the index keys and new dictionary keys go to each family in key order.
#include <algorithm>
#include <cstring>

#include "store/rocks/bytes.h"
#include "store/rocks/counter_keys.h"
#include "store/rocks/layout.h"
#include "store/rocks/load_batch.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/write_headroom.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::store {

using core::TermId;
using rocks::io_error;

namespace {

// Positions 0-5 of INDEX_FAMILIES are the named-graph families, 6-8 the default-graph ones.
constexpr std::size_t FIRST_DEFAULT_FAMILY = 6;

std::array<char, 8> id_bytes(std::uint64_t value) {
  std::array<char, 8> out;
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(value >> (56 - 8 * i));
  return out;
}

rocksdb::Slice slice(const std::array<char, 8>& bytes) { return {bytes.data(), bytes.size()}; }

void fill_key(std::string_view positions, const EncodedQuad& quad, rocks::IndexKey& key) {
  char* out = key.data();
  for (char c : positions) {
    TermId id = c == 's' ? quad.subject
                : c == 'p' ? quad.predicate
                : c == 'o' ? quad.object
                           : *quad.graph_name;
    std::array<char, 8> bytes = id_bytes(id.raw());
    std::memcpy(out, bytes.data(), 8);
    out += 8;
  }
}

StorageResult<void> checked(const rocksdb::Status& status) {
  if (!status.ok()) return std::unexpected(io_error(status));
  return {};
}

}  // namespace

bool RocksStorage::new_in_batch(TermId id) const {
  if (!core::is_dictionary_kind(id.kind())) return false;
  auto it = load_batch_->next_before.find(id.kind());
  return it != load_batch_->next_before.end() && id.payload() >= it->second;
}

StorageResult<TermId> RocksStorage::resolve_in_batch(const rdf::Term& term) {
  if (auto id = rocks::fixed_id(term)) return *id;
  rocks::LoadBatch& batch = *load_batch_;
  if (auto it = batch.ids.find(&term); it != batch.ids.end()) return it->second;
  std::optional<rocks::TripleIds> components;
  if (term.is_triple()) {
    const rdf::Triple& triple = term.triple();
    QUARN_TRY(TermId subject, resolve_in_batch(triple.subject));
    QUARN_TRY(TermId predicate, resolve_in_batch(triple.predicate));
    QUARN_TRY(TermId object, resolve_in_batch(triple.object));
    components = rocks::TripleIds{subject, predicate, object};
  }
  std::string row = rocks::encode_term_row(term, components);
  rocks::Str2IdKey key = rocks::str2id_key(row);
  // A term already met in the batch was answered above, so a candidate that the batch
  // allocated (and that does not decode yet) is never the one looked for here.
  QUARN_TRY(auto found, find_term_id(key, term));
  TermId id;
  if (found) {
    id = *found;
  } else {
    QUARN_TRY(auto* id2str, db_.column_family("id2str"));
    QUARN_TRY(auto* str2id, db_.column_family("str2id"));
    id = take_id(rocks::dictionary_kind(term));
    std::array<char, 8> id_key = id_bytes(id.raw());
    QUARN_CHECK(checked(batch.write.Put(id2str, slice(id_key), row)));
    if (key.hashed) {
      auto written = batch.candidates.find(key.key);
      std::string list;
      if (written != batch.candidates.end()) {
        list = written->second;
      } else {
        QUARN_TRY(list, stored_candidates(key.key));
      }
      rocks::append_u64(list, id.raw());
      QUARN_CHECK(checked(batch.write.Put(str2id, key.key, list)));
      batch.candidates.insert_or_assign(std::move(key.key), std::move(list));
    } else {
      batch.plain_keys.emplace_back(std::move(key.key), id);
    }
  }
  batch.ids.emplace(&term, id);
  return id;
}

StorageResult<std::optional<std::uint64_t>> RocksStorage::insert_batch(
    std::span<const rdf::Quad> quads) {
  if (scope_ || bulk_) return std::nullopt;
  if (!load_batch_) load_batch_ = std::make_unique<rocks::LoadBatch>();
  rocks::LoadBatch& batch = *load_batch_;
  batch.clear();
  // The term table points into `quads`: it must not outlive this call.
  struct Clear {
    rocks::LoadBatch& batch;
    ~Clear() { batch.ids.clear(); }
  } clear_terms{batch};
  batch.next_before = next_;
  for (const auto& [kind, key] : rocks::COUNTER_KEYS) batch.next_before.try_emplace(kind, 0);
  // What the batch can write at most: each term's rows, nine index keys, a statistic and a
  // graph per quad, and the counters.
  std::size_t bytes = 4096;
  for (const rdf::Quad& quad : quads) {
    bytes += rocks::term_write_bytes(quad.subject) + rocks::term_write_bytes(quad.predicate) +
             rocks::term_write_bytes(quad.object) + 11 * 64;
    if (quad.graph_name) bytes += rocks::term_write_bytes(*quad.graph_name);
  }
  rocks::ensure_write_headroom(bytes);
  if (batch.write.Data().capacity() < bytes) batch.write = rocksdb::WriteBatch(bytes);

  std::uint64_t added = 0;
  for (const rdf::Quad& quad : quads) {
    EncodedQuad encoded;
    QUARN_TRY(encoded.subject, resolve_in_batch(quad.subject));
    QUARN_TRY(encoded.predicate, resolve_in_batch(quad.predicate));
    QUARN_TRY(encoded.object, resolve_in_batch(quad.object));
    if (quad.graph_name) {
      QUARN_TRY(TermId graph, resolve_in_batch(*quad.graph_name));
      encoded.graph_name = graph;
    }
    if (!batch.seen.insert(encoded).second) continue;
    bool fresh = new_in_batch(encoded.subject) || new_in_batch(encoded.predicate) ||
                 new_in_batch(encoded.object) ||
                 (encoded.graph_name && new_in_batch(*encoded.graph_name));
    if (!fresh) {
      QUARN_TRY(bool stored, contains(encoded));
      if (stored) continue;
    }
    ++added;
    std::size_t first = encoded.graph_name ? 0 : FIRST_DEFAULT_FAMILY;
    std::size_t end = encoded.graph_name ? FIRST_DEFAULT_FAMILY : rocks::INDEX_FAMILIES.size();
    for (std::size_t f = first; f < end; ++f) {
      fill_key(rocks::index_positions(rocks::INDEX_FAMILIES[f]), encoded,
               batch.keys[f].emplace_back());
    }
    ++batch.added_per_predicate[encoded.predicate];
    if (encoded.graph_name) batch.graphs.insert(*encoded.graph_name);
  }

  // Each family takes its keys in ascending order, the cheapest order for its memtable.
  if (!batch.plain_keys.empty()) {
    std::sort(batch.plain_keys.begin(), batch.plain_keys.end());
    QUARN_TRY(auto* str2id, db_.column_family("str2id"));
    for (const auto& [key, id] : batch.plain_keys) {
      QUARN_CHECK(checked(batch.write.Put(str2id, key, slice(id_bytes(id.raw())))));
    }
  }
  for (std::size_t f = 0; f < rocks::INDEX_FAMILIES.size(); ++f) {
    auto& keys = batch.keys[f];
    if (keys.empty()) continue;
    std::size_t width = f < FIRST_DEFAULT_FAMILY ? 32 : 24;
    std::sort(keys.begin(), keys.end(), [width](const rocks::IndexKey& a, const rocks::IndexKey& b) {
      return std::memcmp(a.data(), b.data(), width) < 0;
    });
    QUARN_TRY(auto* family, db_.column_family(rocks::INDEX_FAMILIES[f]));
    for (const rocks::IndexKey& key : keys) {
      QUARN_CHECK(checked(batch.write.Put(family, rocksdb::Slice(key.data(), width), {})));
    }
  }
  if (!batch.graphs.empty()) {
    QUARN_TRY(auto* graphs, db_.column_family("graphs"));
    for (TermId graph : batch.graphs) {
      QUARN_CHECK(checked(batch.write.Put(graphs, slice(id_bytes(graph.raw())), {})));
    }
  }
  PredicateCounts counts;
  if (added) {
    QUARN_TRY(auto* stats, db_.column_family("stats"));
    for (const auto& [predicate, n] : batch.added_per_predicate) {
      std::uint64_t count = count_of(predicate_counts_, predicate) + n;
      counts.emplace(predicate, count);
      QUARN_CHECK(checked(
          batch.write.Put(stats, slice(id_bytes(predicate.raw())), slice(id_bytes(count)))));
    }
  }
  QUARN_TRY(auto* counters, db_.column_family(rocks::DEFAULT_FAMILY));
  for (const auto& [kind, key] : rocks::COUNTER_KEYS) {
    auto now = next_.find(kind);
    std::uint64_t was = batch.next_before[kind];
    std::uint64_t is = now == next_.end() ? 0 : now->second;
    if (is != was) QUARN_CHECK(checked(batch.write.Put(counters, key, slice(id_bytes(is)))));
  }
  if (added) {
    QUARN_CHECK(checked(batch.write.Put(counters, rocks::QUAD_COUNT_KEY,
                                        slice(id_bytes(quad_count_ + added)))));
    QUARN_CHECK(checked(batch.write.Put(counters, rocks::GENERATION_KEY,
                                        slice(id_bytes(generation_ + added)))));
  }
  if (batch.write.Count() == 0) return added;
  // Room for the counts first: once the batch is written, nothing after it may fail to
  // allocate, or the counts in memory would fall behind the stored ones.
  predicate_counts_.reserve(predicate_counts_.size() + counts.size());
  rocksdb::Status status =
      db_.write([&] { return db_.db().Write(rocksdb::WriteOptions(), &batch.write); });
  // A row written over one that was read before (ids a failed load handed out and the
  // counters never covered) must not be answered from the row cache.
  for (const auto& [kind, was] : batch.next_before) {
    auto now = next_.find(kind);
    std::uint64_t end = now == next_.end() ? 0 : now->second;
    for (std::uint64_t payload = was; payload < end; ++payload) {
      rows_.erase(TermId::make(kind, payload));
    }
  }
  QUARN_CHECK(checked(status));
  quad_count_ += added;
  generation_ += added;
  for (const auto& [predicate, count] : counts) predicate_counts_[predicate] = count;
  return added;
}

}  // namespace quarn::store
