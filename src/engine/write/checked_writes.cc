/*
 * Puts the request's policy between a caller and the store's insert and remove. Terms become store
 * ids, the policy is refreshed, the decision is taken on the ids, and only then is the store asked
 * to change anything. Removal by terms does the encoding and hands over to removal by ids. A
 * failing storage step and a refusal come back as different errors, while inserting a quad already
 * there, or removing one that is absent, succeeds with false.
 */
#include "engine/write/checked_writes.h"

#include "engine/policy/read_decider.h"
#include "store/quad_codec.h"
#include "util/error.h"

namespace quarn::engine {
namespace {

// The encoded quad and the refreshed policy, or the storage failure of either step.
std::expected<std::pair<store::EncodedQuad, const CompiledPolicy*>, RequestError> prepare(
    store::Storage& storage, AccessContext& context, const rdf::Quad& quad) {
  auto encoded = store::encode_quad(storage, quad);
  if (!encoded) return std::unexpected(RequestError::storage(std::move(encoded.error())));
  auto policy = context.refresh(storage);
  if (!policy) return std::unexpected(RequestError::storage(std::move(policy.error())));
  return std::pair{*encoded, *policy};
}

}  // namespace

std::expected<bool, RequestError> insert_quad_checked(store::Storage& storage,
                                                      AccessContext& context,
                                                      const rdf::Quad& quad) {
  QUARN_TRY(auto prepared, prepare(storage, context, quad));
  auto [encoded, policy] = prepared;
  if (policy->decide(encoded, WRITE) != Decision::Allow) {
    return std::unexpected(RequestError::access_denied());
  }
  auto added = storage.insert(encoded);
  if (!added) return std::unexpected(RequestError::storage(std::move(added.error())));
  return *added;
}

std::expected<bool, RequestError> delete_quad_checked(store::Storage& storage,
                                                      AccessContext& context,
                                                      const rdf::Quad& quad) {
  // Encodes here instead of through prepare, because delete_stored_quad_checked refreshes the
  // policy itself; the refresh still follows the interning.
  auto encoded = store::encode_quad(storage, quad);
  if (!encoded) return std::unexpected(RequestError::storage(std::move(encoded.error())));
  return delete_stored_quad_checked(storage, context, *encoded);
}

std::expected<bool, RequestError> delete_stored_quad_checked(store::Storage& storage,
                                                             AccessContext& context,
                                                             const store::EncodedQuad& quad) {
  auto policy = context.refresh(storage);
  if (!policy) return std::unexpected(RequestError::storage(std::move(policy.error())));
  // Write is decided first, from the ids and the policy alone, so a refused write ends before the
  // Read decision, which is given the storage and can fail with its error.
  if ((*policy)->decide(quad, WRITE) != Decision::Allow) {
    return std::unexpected(RequestError::access_denied());
  }
  // The Read decision a query's view takes, so a quad whose triple term quotes a hidden
  // predicate is as unremovable as it is unseen.
  auto read = ReadDecider(storage, **policy).decide(quad);
  if (!read) return std::unexpected(RequestError::storage(std::move(read.error())));
  if (*read != Decision::Allow) return std::unexpected(RequestError::access_denied());
  // Presence is looked at only now, so a principal without the rights gets the same refusal
  // whether or not the quad is stored.
  auto removed = storage.remove(quad);
  if (!removed) return std::unexpected(RequestError::storage(std::move(removed.error())));
  return *removed;
}

}  // namespace quarn::engine
