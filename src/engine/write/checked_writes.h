#pragma once
// The two write paths of an update or a load: every quad one inserts or removes passes the
// request's policy first. A write needs Allow for Write; a removal needs Allow for Write and
// then for Read, the decision a query's view takes (a principal removes only what it may both
// write and see). Hide refuses as Refuse does: writes are never filtered silently.
#include <expected>

#include "engine/error/request_error.h"
#include "engine/policy/access_context.h"
#include "rdf/term.h"
#include "store/storage.h"

namespace quarn::engine {

// Interns the quad's terms, refreshes the policy (so a rule naming a term just interned
// applies to this very quad), decides, inserts. True when the quad was new.
std::expected<bool, RequestError> insert_quad_checked(store::Storage& storage,
                                                      AccessContext& context,
                                                      const rdf::Quad& quad);

// Interns the quad's terms, refreshes the policy, decides, removes. True when the quad was
// stored and is now removed.
std::expected<bool, RequestError> delete_quad_checked(store::Storage& storage,
                                                      AccessContext& context,
                                                      const rdf::Quad& quad);

// Refreshes the policy, decides, removes a quad given by the ids of its stored terms (CLEAR
// and DROP, which read the quads they remove from the store). True when it was stored.
std::expected<bool, RequestError> delete_stored_quad_checked(store::Storage& storage,
                                                             AccessContext& context,
                                                             const store::EncodedQuad& quad);

}  // namespace quarn::engine
