// The term dictionary of the persistent store: interning, lookup and decoding of terms
// through "str2id" and "id2str", the payload counters, and the statistics blob.
#include <algorithm>
#include <optional>

#include <absl/synchronization/mutex.h>

#include "core/inline.h"
#include "core/well_known.h"
#include "store/rocks/bytes.h"
#include "store/rocks/counter_keys.h"
#include "store/rocks/layout.h"
#include "store/rocks/range_reader.h"
#include "store/rocks/read_slices.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/write_headroom.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::store {

using core::TermId;
using core::TermKind;
using rocks::io_error;

namespace {

StorageError short_key() { return StorageError::corruption("key is shorter than a term id"); }

// A dictionary walk of this many ids reads its rows on several threads, in parts of at
// least this many table bytes.
constexpr std::uint64_t PARALLEL_WALK_IDS = 16384;
constexpr std::uint64_t MIN_WALK_PART_BYTES = std::uint64_t{256} << 10;

}  // namespace

// A plain str2id key has one id as its value. A hashed key may be shared by several terms, so its
// value lists the ids of all of them, 8 bytes each, and only decoding a candidate and comparing it
// with the term tells which one matches.
StorageResult<std::optional<TermId>> RocksStorage::find_term_id(const rocks::Str2IdKey& key,
                                                                const rdf::Term& term) const {
  QUARN_TRY(auto* family, db_.column_family("str2id"));
  rocks::ensure_read_headroom();
  std::string value;
  rocksdb::Status status = db_.db().Get(rocksdb::ReadOptions(), family, key.key, &value);
  if (status.IsNotFound()) return std::nullopt;
  if (!status.ok()) return std::unexpected(io_error(status));
  if (!key.hashed) {
    if (value.size() < 8) return std::unexpected(short_key());
    return TermId(rocks::read_u64(value));
  }
  std::string_view candidates = value;
  // A 24-byte value gives three candidates; a 20-byte one gives two and then, if neither matches,
  // 4 leftover bytes that count as corruption. A candidate without a row in id2str decodes to
  // nothing and is passed over.
  for (; candidates.size() >= 8; candidates.remove_prefix(8)) {
    TermId candidate(rocks::read_u64(candidates));
    QUARN_TRY(auto decoded, decode(candidate));
    if (decoded && *decoded == term) return candidate;
  }
  if (!candidates.empty()) return std::unexpected(short_key());
  return std::nullopt;
}

TermId RocksStorage::take_id(TermKind kind) {
  std::uint64_t& counter = next_[kind];
  // The mask itself is still a usable payload: it is handed out, the counter becomes mask + 1, and
  // the next call stops here.
  if (counter > core::PAYLOAD_MASK) util::invariant_failure("TermId payload overflows 60 bits");
  return TermId::make(kind, counter++);
}

TermId RocksStorage::allocate_id(const rdf::Term& term, rocks::WriteOps& ops) {
  TermKind kind = rocks::dictionary_kind(term);
  TermId id = take_id(kind);
  // take_id has already advanced the counter, so this stores the next free payload: with the
  // counter at 41 the term gets 41 and 42 is written. It travels in the same ops as the term's
  // rows, so that the stored counter keeps up with the ids in use.
  ops.push_back(rocks::WriteOp::put(rocks::DEFAULT_FAMILY, std::string(rocks::counter_key(kind)),
                                    rocks::u64_bytes(next_[kind])));
  return id;
}

StorageResult<std::string> RocksStorage::stored_candidates(const std::string& key) const {
  QUARN_TRY(auto* family, db_.column_family("str2id"));
  rocks::ensure_read_headroom();
  std::string value;
  rocksdb::Status status = db_.db().Get(rocksdb::ReadOptions(), family, key, &value);
  if (status.IsNotFound()) return std::string();
  if (!status.ok()) return std::unexpected(io_error(status));
  return value;
}

// Finds the term's id or allocates one, adding the puts for a new term to ops and leaving it to
// the caller to apply them.
StorageResult<TermId> RocksStorage::resolve_term(const rdf::Term& term, rocks::WriteOps& ops) {
  if (auto id = rocks::fixed_id(term)) return *id;
  std::optional<rocks::TripleIds> components;
  if (term.is_triple()) {
    // Components come first because the triple's row is encoded from their ids, and so their puts
    // precede the triple's in ops.
    const rdf::Triple& triple = term.triple();
    QUARN_TRY(TermId subject, resolve_term(triple.subject, ops));
    QUARN_TRY(TermId predicate, resolve_term(triple.predicate, ops));
    QUARN_TRY(TermId object, resolve_term(triple.object, ops));
    components = rocks::TripleIds{subject, predicate, object};
  }
  std::string row = rocks::encode_term_row(term, components);
  if (bulk_) return resolve_bulk(term, std::move(row), ops);
  rocks::Str2IdKey key = rocks::str2id_key(row);
  if (scope_) {
    auto it = scope_->terms.find(row);
    if (it != scope_->terms.end()) return it->second;
  }
  QUARN_TRY(auto found, find_term_id(key, term));
  if (found) return *found;

  TermId id = allocate_id(term, ops);
  if (scope_) {
    // Both directions are recorded, so that within the scope lookup finds the id by its row and
    // decode finds the row by its id.
    scope_->terms.emplace(row, id);
    scope_->strings.emplace(id, row);
  }
  ops.push_back(rocks::WriteOp::put("id2str", rocks::id_key(id), row));

  std::string value;
  if (key.hashed) {
    // The put replaces the whole list, so it must start from the newest one. With id 7 stored and
    // 12 then 15 added in one scope under the same hashed key, the second put must hold 7, 12, 15;
    // starting from the database would give 7, 15 and lose 12.
    const std::string* scoped = nullptr;
    if (scope_) {
      auto it = scope_->candidates.find(key.key);
      if (it != scope_->candidates.end()) scoped = &it->second;
    }
    if (scoped) {
      value = *scoped;
    } else {
      QUARN_TRY(value, stored_candidates(key.key));
    }
    rocks::append_u64(value, id.raw());
    if (scope_) scope_->candidates[key.key] = value;
  } else {
    value = rocks::id_key(id);
  }
  ops.push_back(rocks::WriteOp::put("str2id", std::move(key.key), std::move(value)));
  return id;
}

StorageResult<TermId> RocksStorage::intern(const rdf::Term& term) {
  rocks::WriteOps ops;
  QUARN_TRY(TermId id, resolve_term(term, ops));
  // Reached only when the whole term resolved: an error part way through a triple term drops the
  // gathered ops unapplied.
  QUARN_CHECK(apply_ops(std::move(ops)));
  return id;
}

// Encodes the row as resolve_term does, but allocates nothing. A triple term is stored only after
// its components have ids, so one unknown component means that the triple term is unknown too.
StorageResult<std::optional<std::string>> RocksStorage::lookup_row(const rdf::Term& term) const {
  std::optional<rocks::TripleIds> components;
  if (term.is_triple()) {
    const rdf::Triple& triple = term.triple();
    rocks::TripleIds ids;
    const rdf::Term* parts[] = {&triple.subject, &triple.predicate, &triple.object};
    for (int i = 0; i < 3; ++i) {
      QUARN_TRY(auto id, lookup(*parts[i]));
      if (!id) return std::nullopt;
      ids[i] = *id;
    }
    components = ids;
  }
  return rocks::encode_term_row(term, components);
}

StorageResult<std::optional<TermId>> RocksStorage::lookup(const rdf::Term& term) const {
  if (auto id = rocks::fixed_id(term)) return id;
  QUARN_TRY(auto row, lookup_row(term));
  if (!row) return std::nullopt;
  if (scope_) {
    auto it = scope_->terms.find(*row);
    if (it != scope_->terms.end()) return it->second;
  }
  return find_term_id(rocks::str2id_key(*row), term);
}

// Answers stand at the positions of their terms. Triple terms, fixed ids, hashed keys and, while a
// scope is open, all terms are answered one by one, as a single read of str2id does not settle
// them; the plain keys left over share one MultiGet.
StorageResult<std::vector<std::optional<TermId>>> RocksStorage::lookup_all(
    std::span<const rdf::Term> terms) const {
  std::vector<std::optional<TermId>> answers(terms.size());
  struct Pending {
    std::string key;
    std::size_t position;
  };
  std::vector<Pending> plain;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const rdf::Term& term = terms[i];
    if (term.is_triple() || scope_ || rocks::fixed_id(term)) {
      QUARN_TRY(answers[i], lookup(term));
      continue;
    }
    rocks::Str2IdKey key = rocks::str2id_key(rocks::encode_term_row(term));
    if (key.hashed) {
      QUARN_TRY(answers[i], find_term_id(key, term));
    } else {
      plain.push_back({std::move(key.key), i});
    }
  }
  if (plain.empty()) return answers;
  // sorted_input promises ascending keys, and the slices below point into these strings, so the
  // sort has to come first. For terms b, a the sorted entries are a with position 1 and b with
  // position 0, and values[0] answers position 1. Equal terms keep separate entries, each with its
  // own answer.
  std::sort(plain.begin(), plain.end(),
            [](const Pending& a, const Pending& b) { return a.key < b.key; });
  QUARN_TRY(auto* family, db_.column_family("str2id"));
  std::vector<rocksdb::Slice> keys;
  keys.reserve(plain.size());
  for (const Pending& p : plain) keys.emplace_back(p.key);
  std::vector<rocksdb::PinnableSlice> values(plain.size());
  std::vector<rocksdb::Status> statuses(plain.size());
  rocks::ensure_read_headroom();
  db_.db().MultiGet(rocksdb::ReadOptions(), family, keys.size(), keys.data(), values.data(),
                    statuses.data(), /*sorted_input=*/true);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (statuses[i].IsNotFound()) continue;
    if (!statuses[i].ok()) return std::unexpected(io_error(statuses[i]));
    if (values[i].size() < 8) return std::unexpected(short_key());
    answers[plain[i].position] = TermId(rocks::read_u64(values[i].ToStringView()));
  }
  return answers;
}

StorageResult<std::optional<rdf::Term>> RocksStorage::decode_row(TermId id,
                                                                 std::string_view row) const {
  using Answer = std::optional<rdf::Term>;
  QUARN_TRY(auto decoded, rocks::decode_term_row(row));
  if (auto* term = std::get_if<rdf::Term>(&decoded)) return std::move(*term);
  const auto& ids = std::get<rocks::TripleIds>(decoded);
  QUARN_TRY(auto subject, decode(ids[0]));
  // An absent subject or object makes the whole answer empty, not an error.
  if (!subject) return Answer();
  if (!subject->is_iri() && !subject->is_blank_node()) {
    return std::unexpected(
        StorageError::corruption("triple term " + id.debug() + " has a non-node subject"));
  }
  QUARN_TRY(auto predicate, decode(ids[1]));
  if (!predicate || !predicate->is_iri()) {
    return std::unexpected(
        StorageError::corruption("triple term " + id.debug() + " has a non-IRI predicate"));
  }
  QUARN_TRY(auto object, decode(ids[2]));
  if (!object) return Answer();
  return rdf::Term::triple(std::move(*subject), std::move(*predicate), std::move(*object));
}

// Inline and vocabulary ids are answered without any stored row. For dictionary ids the scope is
// asked first, then the row cache, and last the database.
StorageResult<std::optional<rdf::Term>> RocksStorage::decode(TermId id) const {
  using Answer = std::optional<rdf::Term>;
  TermKind kind = id.kind();
  if (core::is_inline_kind(kind)) return core::decode_inline(id);
  if (kind == TermKind::Vocab) {
    auto iri = core::vocab_iri(id.payload());
    if (!iri) return Answer();
    return rdf::Term::iri(std::string(*iri));
  }
  // Only the dictionary kinds are ever written to "id2str".
  if (!core::is_dictionary_kind(kind)) return Answer();
  if (scope_) {
    auto it = scope_->strings.find(id);
    if (it != scope_->strings.end()) return decode_row(id, it->second);
  }
  if (auto cached = rows_.find(id)) return std::move(*cached);
  QUARN_TRY(auto* family, db_.column_family("id2str"));
  rocks::ensure_read_headroom();
  rocksdb::PinnableSlice row;
  rocksdb::Status status = db_.db().Get(rocksdb::ReadOptions(), family, rocks::id_key(id), &row);
  if (status.IsNotFound()) return Answer();
  if (!status.ok()) return std::unexpected(io_error(status));
  QUARN_TRY(Answer term, decode_row(id, row.ToStringView()));
  // Only terms that exist are cached, so an id that has no row yet is looked up again next time.
  if (term) rows_.insert(id, *term);
  return term;
}

StorageResult<std::vector<std::optional<rdf::Term>>> RocksStorage::decode_all(
    std::span<const TermId> ids) const {
  std::vector<std::optional<rdf::Term>> terms(ids.size());
  std::vector<std::size_t> stored;  // the places of the ids looked up in the row cache
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // An open scope sends every id through decode, because the MultiGet below cannot see the rows
    // in scope_->strings.
    if (scope_ || !core::is_dictionary_kind(ids[i].kind())) {
      QUARN_TRY(terms[i], decode(ids[i]));
    } else {
      stored.push_back(i);
    }
  }
  // The places of the ids whose rows are read below.
  const std::vector<std::size_t> unread = rows_.find_all(ids, stored, terms);
  if (unread.empty()) return terms;
  QUARN_TRY(auto* family, db_.column_family("id2str"));
  // Slices of `unread`, each read and decoded on its own thread into its own places of
  // `terms`; the first failure seen is the answer.
  absl::Mutex failure_mutex;
  std::optional<StorageError> failure;
  // Indices run over unread, whose entries are places in ids and terms. With a vocabulary id at
  // place 0, a cached id at 1 and an uncached one at 2, stored is 1, 2 and unread is 2, so slice
  // index 0 fills terms[2]. Slices write disjoint places, so terms needs no lock; rows_ is shared
  // and must take concurrent calls.
  auto read_slice = [&](std::size_t first, std::size_t count) -> StorageResult<void> {
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t k = first; k < first + count; ++k) {
      keys.push_back(rocks::id_key(ids[unread[k]]));
    }
    std::vector<rocksdb::Slice> slices(keys.begin(), keys.end());
    std::vector<rocksdb::PinnableSlice> rows(count);
    std::vector<rocksdb::Status> statuses(count);
    // The keys follow the order of the request, not their own, so sorted_input is left at its
    // default.
    db_.db().MultiGet(rocksdb::ReadOptions(), family, count, slices.data(), rows.data(),
                      statuses.data());
    std::vector<std::pair<TermId, rdf::Term>> decoded;
    decoded.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      if (statuses[k].IsNotFound()) continue;
      if (!statuses[k].ok()) return std::unexpected(io_error(statuses[k]));
      const std::size_t at = unread[first + k];
      QUARN_TRY(terms[at], decode_row(ids[at], rows[k].ToStringView()));
      if (terms[at]) decoded.emplace_back(ids[at], *terms[at]);
    }
    rows_.insert_all(std::move(decoded));
    return {};
  };
  // The threads of the slices cannot throw: the room is checked here, for them.
  rocks::ensure_read_headroom();
  rocks::read_in_slices(unread.size(), [&](std::size_t first, std::size_t count) {
    auto read = read_slice(first, count);
    if (read) return;
    absl::MutexLock lock(&failure_mutex);
    if (!failure) failure = std::move(read.error());
  });
  // No lock is needed: read_in_slices returns only after every slice has ended.
  if (failure) return std::unexpected(std::move(*failure));
  return terms;
}

// next_ doubles as a count: take_id raises it by one per id, so with payloads from 0 a next
// payload of 3 means that 0, 1 and 2 were given out.
std::uint64_t RocksStorage::term_count() const {
  std::uint64_t total = 0;
  for (const auto& [kind, count] : next_) total += count;
  return total;
}

std::uint64_t RocksStorage::kind_count(TermKind kind) const {
  if (!core::is_dictionary_kind(kind)) return 0;
  auto it = next_.find(kind);
  return it == next_.end() ? 0 : it->second;
}

// Visits the payloads in [first, end) and stops at the first error, the callback's own included.
// Stored terms come first in id order, then those of the open scope in the order of
// scope_->strings.
StorageResult<void> RocksStorage::for_each_term(TermKind kind, std::uint64_t first,
                                                std::uint64_t end,
                                                const TermCallback& callback) const {
  if (first >= end) return {};
  if (!core::is_dictionary_kind(kind)) {
    // Payloads past the kind's last decodable one decode to nothing, so the walk stops there:
    // a huge end neither overflows a TermId nor loops for nothing.
    std::uint64_t limit = kind == TermKind::Vocab       ? core::WELL_KNOWN_IRI_COUNT
                          : core::is_inline_kind(kind) ? core::PAYLOAD_MASK + 1
                                                       : 0;
    for (std::uint64_t payload = first; payload < std::min(end, limit); ++payload) {
      TermId id = TermId::make(kind, payload);
      QUARN_TRY(auto term, decode(id));
      if (term) QUARN_CHECK(callback(id, *term));
    }
    return {};
  }
  // An end beyond the payload space is the end of the kind, never the next kind's ids.
  end = std::min(end, core::PAYLOAD_MASK + 1);
  // Tested again because the clamp can leave nothing. The upper bound below adds end to the raw id
  // of payload 0, since end may be PAYLOAD_MASK + 1, which fits no payload; the sum then carries
  // into the kind bits and is the exclusive bound just past the kind's last id.
  if (first < end) {
    // A long walk reads its rows ahead on several threads; the terms are decoded and handed
    // over here, in id order.
    rocks::KeyRange range{"id2str", {}, TermId::from_parts(kind, first).raw(),
                          TermId::from_parts(kind, 0).raw() + end, false};
    std::size_t threads = end - first >= PARALLEL_WALK_IDS ? rocks::read_threads() : 1;
    // The reader's snapshot is taken here, so what the callback writes to the database during the
    // walk is not among the stored rows visited. Leaving early destroys the reader, which stops
    // its workers.
    QUARN_TRY(auto reader, rocks::RangeReader::open(db_, range, scan_settings(), threads,
                                                    MIN_WALK_PART_BYTES));
    while (auto batch = reader->next()) {
      if (!*batch) return std::unexpected(std::move(batch->error()));
      const rocks::RowBatch& rows = **batch;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows.key(i).size() < 8) return std::unexpected(short_key());
        TermId id(rocks::read_u64(rows.key(i)));
        QUARN_TRY(auto term, decode_row(id, rows.value(i)));
        if (term) QUARN_CHECK(callback(id, *term));
      }
    }
  }
  if (!scope_) return {};
  for (const auto& [id, row] : scope_->strings) {
    // The scope holds rows of every dictionary kind together, so the limits that the key range set
    // above are tested here for each id.
    if (id.kind() != kind || id.payload() < first || id.payload() >= end) continue;
    QUARN_TRY(auto term, decode_row(id, row));
    if (term) QUARN_CHECK(callback(id, *term));
  }
  return {};
}

StorageResult<std::optional<std::string>> RocksStorage::statistics() const {
  QUARN_TRY(auto* family, db_.column_family(rocks::DEFAULT_FAMILY));
  std::string value;
  rocksdb::Status status =
      db_.db().Get(rocksdb::ReadOptions(), family, rocks::STATISTICS_KEY, &value);
  // Keeps statistics that were never stored apart from stored but empty ones.
  if (status.IsNotFound()) return std::nullopt;
  if (!status.ok()) return std::unexpected(io_error(status));
  return value;
}

StorageResult<void> RocksStorage::set_statistics(std::string_view bytes) {
  QUARN_TRY(auto* family, db_.column_family(rocks::DEFAULT_FAMILY));
  // Written directly and not through apply_ops, so the blob is not part of an open scope's ops.
  // db_.write also asks RocksDB to resume writes after the disk was full.
  rocksdb::Status status = db_.write([&] {
    return db_.db().Put(rocksdb::WriteOptions(), family, rocks::STATISTICS_KEY, bytes);
  });
  if (!status.ok()) return std::unexpected(io_error(status));
  return {};
}

}  // namespace quarn::store
