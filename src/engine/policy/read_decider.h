#pragma once
// ReadDecider: the Read decision for one scanned quad. It is the compiled policy's decision,
// with one addition: a quad whose subject or object is a triple term (at any depth) is
// readable only if every predicate inside that triple term would be readable in the quad's
// graph. Otherwise a rule hiding a predicate could be bypassed through a reifier or an
// annotation that quotes the hidden triple.
#include <vector>

#include "core/term_id.h"
#include "engine/policy/compiled_policy.h"
#include "store/storage.h"
#include "util/hash_tables.h"

namespace quarn::engine {

class ReadDecider {
 public:
  ReadDecider(const store::Storage& storage, const CompiledPolicy& policy)
      : storage_(storage), policy_(policy) {}

  const CompiledPolicy& policy() const { return policy_; }

  // Allow, Hide or Refuse; a storage error when a quoted triple cannot be read.
  store::StorageResult<Decision> decide(const store::EncodedQuad& quad) {
    if (policy_.allows_all_reads()) return Decision::Allow;
    Decision d = policy_.decide(quad, READ);
    if (d != Decision::Allow || !policy_.has_predicate_rules()) return d;
    if (quad.subject.kind() != core::TermKind::TripleTerm &&
        quad.object.kind() != core::TermKind::TripleTerm) {
      return d;
    }
    return decide_quoted(quad);
  }

 private:
  static constexpr std::size_t MAX_CACHED = 262144;

  store::StorageResult<Decision> decide_quoted(const store::EncodedQuad& quad);
  // The predicates inside a triple term, nested ones included, cached per request.
  store::StorageResult<const std::vector<core::TermId>*> quoted_predicates(core::TermId id);

  const store::Storage& storage_;
  const CompiledPolicy& policy_;
  util::HashMap<core::TermId, std::vector<core::TermId>, core::TermIdHash> quoted_;
};

}  // namespace quarn::engine
