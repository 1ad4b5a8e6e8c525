/*
 * Builds the compiled policy for a request and rebuilds it when names it lacked may have become
 * known.
 */
#include "engine/policy/access_context.h"

#include "util/error.h"

namespace quarn::engine {

store::StorageResult<AccessContext> AccessContext::prepare(const store::Storage& storage,
                                                           Principal principal, Policy policy) {
  QUARN_TRY(CompiledPolicy compiled, CompiledPolicy::compile(policy, storage, principal));
  return AccessContext{std::move(principal), std::move(policy), std::move(compiled)};
}

store::StorageResult<const CompiledPolicy*> AccessContext::refresh(const store::Storage& storage) {
  // Compiling records the term count, so names that stay unknown cause no further recompile until
  // the count changes.
  if (compiled.unresolved.empty() || storage.term_count() == compiled.term_count) return &compiled;
  QUARN_TRY(compiled, CompiledPolicy::compile(policy, storage, principal));
  return &compiled;
}

}  // namespace quarn::engine
