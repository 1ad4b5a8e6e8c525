#pragma once
// GraphView: one graph of the store as the native engine reads it, and the read helpers that
// every part of the engine uses. Each helper is one scan of the store (read_list two per
// member); the first error item of a scan fails the helper and nothing it collected is kept.
// The helpers keep the scan's order and its repeats. With a cancel check, the scans that
// collect step it once per quad and fail with Interrupted once the run is cancelled.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/term_id.h"
#include "shacl/common/shacl_error.h"
#include "store/storage.h"
#include "util/cancel_flag.h"

namespace quarn::shacl::native {

using core::TermId;

// The most members read_list reads from one list of the shapes graph.
inline constexpr std::size_t LIST_MEMBER_LIMIT = 100'000;

struct GraphView {
  store::GraphSelector graph;
  const store::Storage* storage;
  util::CancelCheck* cancel = nullptr;

  ShaclResult<std::vector<TermId>> objects_of_predicate(TermId p) const;
  ShaclResult<std::vector<TermId>> subjects_of_predicate(TermId p) const;
  ShaclResult<std::vector<TermId>> predicates_of(TermId s) const;
  ShaclResult<std::vector<TermId>> objects_of(TermId s, TermId p) const;
  ShaclResult<std::vector<TermId>> subjects_of(TermId p, TermId o) const;
  ShaclResult<std::optional<TermId>> first_object(TermId s, TermId p) const;
  ShaclResult<bool> contains_triple(TermId s, TermId p, TermId o) const;
  // Every quad matching the bound positions, as scanned.
  ShaclResult<std::vector<store::EncodedQuad>> quads(std::optional<TermId> s,
                                                     std::optional<TermId> p,
                                                     std::optional<TermId> o) const;

  // The members of the RDF list at `head`, following the first rdf:first and rdf:rest of each
  // node. The list ends at rdf:nil, at a node without rdf:first, or after a member whose node
  // has no rdf:rest. A list that comes back to a node it passed, or that holds more than
  // LIST_MEMBER_LIMIT members, is refused (IllFormedShapes) rather than cut short, so that no
  // member of a shape's parameter is silently lost.
  ShaclResult<std::vector<TermId>> read_list(TermId head, TermId first, TermId rest,
                                             TermId nil) const;
  // The N-Triples form of a term, as a message names it (the id's own form without an entry).
  std::string written_form(TermId id) const;
};

}  // namespace quarn::shacl::native
