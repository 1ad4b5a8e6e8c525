#include "engine/policy/read_decider.h"

#include "util/error.h"

namespace quarn::engine {

namespace {

// Every predicate inside a triple term, nested ones included; a worklist rather than
// recursion, since stored triple terms may nest arbitrarily deep.
void collect_predicates(const rdf::Term& term, std::vector<rdf::Term>& out) {
  std::vector<const rdf::Term*> pending{&term};
  while (!pending.empty()) {
    const rdf::Term* t = pending.back();
    pending.pop_back();
    if (!t->is_triple()) continue;
    out.push_back(t->triple().predicate);
    pending.push_back(&t->triple().subject);
    pending.push_back(&t->triple().object);
  }
}

}  // namespace

store::StorageResult<Decision> ReadDecider::decide_quoted(const store::EncodedQuad& quad) {
  for (core::TermId position : {quad.subject, quad.object}) {
    if (position.kind() != core::TermKind::TripleTerm) continue;
    QUARN_TRY(const std::vector<core::TermId>* predicates, quoted_predicates(position));
    for (core::TermId p : *predicates) {
      if (policy_.decide_rules(quad.graph_name, p, READ) != Decision::Allow) return policy_.denial();
    }
  }
  return Decision::Allow;
}

store::StorageResult<const std::vector<core::TermId>*> ReadDecider::quoted_predicates(
    core::TermId id) {
  if (auto it = quoted_.find(id); it != quoted_.end()) return &it->second;
  QUARN_TRY(std::optional<rdf::Term> term, storage_.decode(id));
  std::vector<rdf::Term> terms;
  if (term) collect_predicates(*term, terms);
  std::vector<core::TermId> ids;
  for (const rdf::Term& p : terms) {
    // A predicate the dictionary does not know cannot be named by a compiled rule.
    QUARN_TRY(std::optional<core::TermId> pid, storage_.lookup(p));
    if (pid) ids.push_back(*pid);
  }
  if (quoted_.size() >= MAX_CACHED) quoted_.clear();
  return &quoted_.emplace(id, std::move(ids)).first->second;
}

}  // namespace quarn::engine
