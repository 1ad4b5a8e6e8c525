#pragma once
// LoadBatch: the working state of one batched insert into the persistent store (a batch of a
// plain load becomes one atomic write). The store keeps it between batches, so that its
// tables, key buffers and write batch keep their capacity from one batch to the next instead
// of being allocated per quad.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <rocksdb/write_batch.h>

#include "core/term_id.h"
#include "rdf/term.h"
#include "store/encoded_quad.h"
#include "store/predicate_counts.h"
#include "util/hash_tables.h"

namespace quarn::store::rocks {

// A term of the batch by its address, hashed and compared by value: the batch's quads hold
// their terms for as long as the batch is being inserted.
struct TermRefHash {
  std::size_t operator()(const rdf::Term* term) const noexcept { return term->hash(); }
};
struct TermRefEq {
  bool operator()(const rdf::Term* a, const rdf::Term* b) const noexcept { return *a == *b; }
};

// An index key of up to four ids; the family says how many bytes count.
using IndexKey = std::array<char, 32>;

struct LoadBatch {
  // Empties everything, keeping capacity where the containers allow.
  void clear() {
    ids.clear();
    candidates.clear();
    plain_keys.clear();
    next_before.clear();
    seen.clear();
    for (auto& list : keys) list.clear();
    added_per_predicate.clear();
    graphs.clear();
    write.Clear();
  }

  // The id of every dictionary term met in the batch: each is read from "str2id" once.
  util::HashMap<const rdf::Term*, core::TermId, TermRefHash, TermRefEq> ids;
  // Hashed "str2id" keys written in the batch, with their candidate lists as written.
  util::HashMap<std::string, std::string> candidates;
  // The plain "str2id" keys of the terms new in the batch, with their ids.
  std::vector<std::pair<std::string, core::TermId>> plain_keys;
  // The payload counters when the batch began: an id at or past them is new in this batch.
  util::HashMap<core::TermKind, std::uint64_t> next_before;
  // Every quad met in the batch, stored or new.
  util::HashSet<EncodedQuad, EncodedQuadHash> seen;
  // The keys of the new quads, one list per index family in the order of INDEX_FAMILIES.
  std::array<std::vector<IndexKey>, 9> keys;
  // New quads per predicate, and the graphs of the new named-graph quads.
  PredicateCounts added_per_predicate;
  util::HashSet<core::TermId, core::TermIdHash> graphs;
  rocksdb::WriteBatch write;
};

}  // namespace quarn::store::rocks
