/*
 * Each request runs as one lambda under the database's write access and reports failure as a
 * RequestError. Adding a quad and loading go through with_write, while an update goes through
 * with_scoped_write and first prepares an access context. The update and the load leave the work
 * itself to execute_update and load_file.
 */
#include "engine/database/write_requests.h"

#include "engine/load/load_file.h"
#include "engine/policy/access_context.h"
#include "engine/update/execute_update.h"
#include "store/quad_codec.h"

namespace quarn::engine {

std::expected<bool, RequestError> add_quad(Database& database, const rdf::Quad& quad) {
  return database.with_write([&](store::Storage& storage) -> std::expected<bool, RequestError> {
    auto inserted = store::insert_quad(storage, quad);
    if (!inserted) return std::unexpected(RequestError::storage(inserted.error()));
    // A quad that was already stored is a success carrying false, not an error.
    return *inserted;
  });
}

std::expected<UpdateSummary, RequestError> run_update(Database& database,
                                                      const std::string& update,
                                                      const std::optional<std::string>& base_iri,
                                                      Principal principal, Policy policy,
                                                      util::CancelFlag* cancel) {
  return database.with_scoped_write(
      [&](store::Storage& storage) -> std::expected<UpdateSummary, RequestError> {
        auto context = AccessContext::prepare(storage, std::move(principal), std::move(policy));
        if (!context) return std::unexpected(RequestError::policy(context.error()));
        // execute_update has no flag parameter, so the context carries the flag to it.
        context->cancel = cancel;
        return execute_update(storage, *context, update, base_iri);
      });
}

std::expected<std::uint64_t, RequestError> run_load(Database& database, LoadSource source,
                                                    const std::optional<rdf::Term>& graph,
                                                    bool bulk, util::CancelFlag* cancel) {
  return database.with_write(
      [&](store::Storage& storage) -> std::expected<std::uint64_t, RequestError> {
        // Moves the input and the path out of `source`, which the lambda captures by reference, so
        // this body can run only once per request.
        return load_file(storage, source.format, std::move(source.input), graph, bulk,
                         std::move(source.path), cancel);
      });
}

}  // namespace quarn::engine
