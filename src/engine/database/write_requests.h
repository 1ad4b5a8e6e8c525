#pragma once
// The requests that change a database, each under its write lock from start to end.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "engine/database/database.h"
#include "engine/database/load_source.h"
#include "engine/error/request_error.h"
#include "engine/policy/policy.h"
#include "engine/write/update_summary.h"
#include "rdf/term.h"
#include "util/cancel_flag.h"

namespace quarn::engine {

// Inserts one quad; whether it was new. A failure is the Storage error.
std::expected<bool, RequestError> add_quad(Database& database, const rdf::Quad& quad);

// Applies one SPARQL update all-or-nothing, the principal and policy deciding every written
// and removed quad (see execute_update). The policy's preparation failing is Policy. Once
// `cancel` is set the update stops and changes nothing, as a failed one.
std::expected<UpdateSummary, RequestError> run_update(Database& database,
                                                      const std::string& update,
                                                      const std::optional<std::string>& base_iri,
                                                      Principal principal, Policy policy,
                                                      util::CancelFlag* cancel = nullptr);

// Loads the source's quads (see load_file, with the source's path and cancel flag); the number
// the store reported as new.
std::expected<std::uint64_t, RequestError> run_load(Database& database, LoadSource source,
                                                    const std::optional<rdf::Term>& graph,
                                                    bool bulk, util::CancelFlag* cancel = nullptr);

}  // namespace quarn::engine
