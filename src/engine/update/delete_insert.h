#pragma once
// DELETE { … } INSERT { … } USING … WHERE { … }: the WHERE clause read through a fresh
// policy view, every solution's template quads collected before the first write, then the
// deletes and the inserts applied through the checked write paths.
#include <expected>
#include <optional>
#include <string>

#include "engine/error/request_error.h"
#include "engine/policy/access_context.h"
#include "engine/write/update_summary.h"
#include "sparql/algebra/update.h"
#include "store/storage.h"

namespace quarn::engine {

std::expected<void, RequestError> apply_delete_insert(store::Storage& storage,
                                                      AccessContext& context,
                                                      const sparql::DeleteInsertOperation& op,
                                                      const std::optional<std::string>& base_iri,
                                                      UpdateSummary& summary);

}  // namespace quarn::engine
