#pragma once
// ScopeState: an open commit scope of the persistent store. Every write of the scope waits in
// `pending` until the commit; the records say how the scope changed each quad and graph it
// touched, and the term maps hold the dictionary entries it created, so that reads through
// the store see the scope's writes before they reach the database.
#include <cstdint>
#include <string>
#include <vector>

#include "core/term_id.h"
#include "store/encoded_quad.h"
#include "store/quad_index.h"
#include "store/rocks/write_op.h"
#include "util/hash_tables.h"

namespace quarn::store::rocks {

struct Presence {
  bool in_db;    // stored in the database before the scope first touched it
  bool present;  // exists as of the scope's writes
};

class ScopeState {
 public:
  ScopeState(std::uint64_t quad_count,
             util::HashMap<core::TermId, std::uint64_t, core::TermIdHash> predicate_counts,
             std::uint64_t generation,
             util::HashMap<core::TermKind, std::uint64_t> next_payloads)
      : quad_count(quad_count),
        predicate_counts(std::move(predicate_counts)),
        generation(generation),
        next_payloads(std::move(next_payloads)) {}

  // Records a quad's new state: a first record takes `in_db`, later ones change only
  // `present`.
  void note_quad(const EncodedQuad& quad, bool present, bool in_db);
  const Presence* quad_record(const EncodedQuad& quad) const;
  // Whether the scope removed a quad that the database holds (a stored scan must then be
  // filtered through the records).
  bool removes_stored() const;
  // The quads the database holds that the scope removed, of the default graph and of named
  // graphs.
  struct Removals {
    std::uint64_t default_graph = 0, named = 0;
  };
  Removals removed_stored() const;
  // The quads inserted in the scope that were not stored before it, in nine sorted orders.
  const QuadIndex& added() const { return added_; }
  std::size_t quad_records() const { return quads_.size(); }

  // Records a graph's state; `in_db` counts only for the graph's first record.
  void note_graph(core::TermId graph, bool in_db, bool present);
  const Presence* graph_record(core::TermId graph) const;
  // The graphs created in the scope that were not stored before it, in the order in which
  // the scope first touched them.
  std::vector<core::TermId> added_graphs() const;

  WriteOps pending;
  util::HashMap<std::string, core::TermId> terms;                 // row -> id
  util::HashMap<core::TermId, std::string, core::TermIdHash> strings;  // id -> row
  util::HashMap<std::string, std::string> candidates;  // hashed key -> candidate list
  // The store's counters when the scope began (the maps are moved back into the store by an
  // abort, which allocates nothing then).
  const std::uint64_t quad_count;
  util::HashMap<core::TermId, std::uint64_t, core::TermIdHash> predicate_counts;
  const std::uint64_t generation;
  // The next payload of each dictionary kind: the scope's terms take theirs from here on, so
  // an abort hands them out again.
  util::HashMap<core::TermKind, std::uint64_t> next_payloads;

 private:
  util::HashMap<EncodedQuad, Presence, EncodedQuadHash> quads_;
  QuadIndex added_;
  util::HashMap<core::TermId, Presence, core::TermIdHash> graphs_;
  std::vector<core::TermId> graph_order_;
};

}  // namespace quarn::store::rocks
