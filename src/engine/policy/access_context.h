#pragma once
// AccessContext: the principal, the policy and their compiled form against one store, for
// the length of one request. Updates refresh it before each decision, so that a rule naming
// an IRI the store learns during the update takes effect from then on.
#include "engine/policy/compiled_policy.h"
#include "engine/policy/policy.h"
#include "store/storage.h"
#include "util/cancel_flag.h"

namespace quarn::engine {

struct AccessContext {
  Principal principal;
  Policy policy;
  CompiledPolicy compiled;
  // The request's cancel flag, when it can be interrupted: its loops stop with
  // RequestError::interrupted() once the flag is set, and nothing is committed after that.
  util::CancelFlag* cancel = nullptr;

  static store::StorageResult<AccessContext> prepare(const store::Storage& storage,
                                                     Principal principal, Policy policy);

  // The current compiled form, recompiled first when some rule or label IRI was unknown and
  // the dictionary has gained terms since. On a storage error the old form stays.
  store::StorageResult<const CompiledPolicy*> refresh(const store::Storage& storage);
};

}  // namespace quarn::engine
