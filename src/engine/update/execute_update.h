#pragma once
// One SPARQL update request applied to a store for one access context. When no commit scope
// is open, the request opens one and is all-or-nothing: the first failure aborts the scope and
// leaves the store as it was; otherwise the scope commits at the end. A scope that was already
// open is left to whoever opened it, neither committed nor aborted.
#include <expected>
#include <optional>
#include <string_view>

#include "engine/error/request_error.h"
#include "engine/policy/access_context.h"
#include "engine/write/update_summary.h"
#include "sparql/algebra/update.h"
#include "store/storage.h"

namespace quarn::engine {

// parse_update, then apply_update; a request that does not parse touches nothing.
std::expected<UpdateSummary, RequestError> execute_update(store::Storage& storage,
                                                          AccessContext& context,
                                                          std::string_view update,
                                                          std::optional<std::string_view> base_iri);

// The base IRI must be absolute (Io with the IRI parser's message); the text must parse
// (Syntax).
std::expected<sparql::Update, RequestError> parse_update(std::string_view update,
                                                         std::optional<std::string_view> base_iri);

// Applies the operations in order. LOAD, CLEAR, CREATE and DROP marked SILENT go on past
// their failure, except a policy refusal or a storage failure, which always fail the request.
std::expected<UpdateSummary, RequestError> apply_update(store::Storage& storage,
                                                        AccessContext& context,
                                                        const sparql::Update& update);

}  // namespace quarn::engine
