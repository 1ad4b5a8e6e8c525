#pragma once
// sh:uniqueValuesFor: which focus nodes share a key with another focus node. A node's keys are
// every combination of one value per predicate, so two nodes share a key exactly when, for
// every predicate, they have a value in common. That is what is tested: the combinations are
// never formed, so many values per predicate cannot multiply into an unbounded key set.
#include <vector>

#include "shacl/native/validation_context.h"

namespace quarn::shacl::native {

// The nodes (ascending) that share a key with at least one other of `nodes` (ascending).
ShaclResult<std::vector<TermId>> nodes_sharing_a_key(ValidationContext& ctx,
                                                     const std::vector<TermId>& nodes,
                                                     const std::vector<TermId>& predicates);

}  // namespace quarn::shacl::native
