/*
 * Tracks what an open scope did to quads and graphs as pairs of flags, one for the database before
 * the first touch and one for now. Comparing the two yields the scope's additions and removals,
 * and unstored quads that exist now are also kept in a sorted index.
 */
#include "store/rocks/scope_state.h"

namespace quarn::store::rocks {

void ScopeState::note_quad(const EncodedQuad& quad, bool present, bool in_db) {
  auto [it, inserted] = quads_.try_emplace(quad, Presence{in_db, present});
  // The caller's in_db is ignored from the second record on, since only the first touch saw the
  // database state.
  if (!inserted) it->second.present = present;
  if (it->second.in_db) return;
  if (present) {
    added_.insert(quad);
  } else {
    // Inserting an unstored quad and then removing it leaves the record {false, false} and nothing
    // in the index.
    added_.remove(quad);
  }
}

const Presence* ScopeState::quad_record(const EncodedQuad& quad) const {
  auto it = quads_.find(quad);
  return it == quads_.end() ? nullptr : &it->second;
}

bool ScopeState::removes_stored() const {
  for (const auto& [quad, record] : quads_) {
    if (record.in_db && !record.present) return true;
  }
  return false;
}

ScopeState::Removals ScopeState::removed_stored() const {
  Removals removals;
  for (const auto& [quad, record] : quads_) {
    if (!record.in_db || record.present) continue;
    ++(quad.graph_name ? removals.named : removals.default_graph);
  }
  return removals;
}

void ScopeState::note_graph(core::TermId graph, bool in_db, bool present) {
  auto [it, inserted] = graphs_.try_emplace(graph, Presence{in_db, present});
  if (inserted) {
    graph_order_.push_back(graph);
  } else {
    it->second.present = present;
  }
}

const Presence* ScopeState::graph_record(core::TermId graph) const {
  auto it = graphs_.find(graph);
  return it == graphs_.end() ? nullptr : &it->second;
}

std::vector<core::TermId> ScopeState::added_graphs() const {
  std::vector<core::TermId> added;
  for (core::TermId graph : graph_order_) {
    // at() finds every id, because note_graph adds to the order and the map together.
    const Presence& record = graphs_.at(graph);
    if (record.present && !record.in_db) added.push_back(graph);
  }
  return added;
}

}  // namespace quarn::store::rocks
