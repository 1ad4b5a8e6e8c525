#include "engine/update/execute_update.h"

#include <variant>

#include "engine/extensions/request_caches.h"
#include "engine/load/load_into_graph.h"
#include "engine/query/execute_query.h"
#include "engine/update/delete_insert.h"
#include "engine/update/graph_management.h"
#include "engine/write/checked_writes.h"
#include "rdf/iri.h"
#include "sparql/parser/parse.h"
#include "util/cancel_flag.h"
#include "util/error.h"

namespace quarn::engine {
namespace {

using Outcome = std::expected<void, RequestError>;

// The SILENT rule: a silent operation's own failure is discarded (a graph that does not exist
// or already exists, a file LOAD cannot read or parse, each a Message, Io or RdfParse error).
// Every other failure stands: a write the policy refuses, a fail-closed view that meets a
// refused quad (a View error: the DROP that a COPY or MOVE runs silently on its destination
// must not turn into an ADD), and a storage failure (after which the scope cannot be trusted
// to commit). An interruption, a Message too, is raised again by the caller's cancel check.
Outcome silenced(bool silent, Outcome outcome) {
  if (outcome || !silent) return outcome;
  switch (outcome.error().kind()) {
    case RequestError::Kind::Message:
    case RequestError::Kind::Io:
    case RequestError::Kind::RdfParse:
      return {};
    default:
      return outcome;
  }
}

// Whether the operation reads the store or removes from it. The store then sorts what earlier
// writes queued for its indexes first (see settled).
bool reads_store(const sparql::UpdateOperation& operation) {
  return std::holds_alternative<sparql::DeleteDataOperation>(operation) ||
         std::holds_alternative<sparql::DeleteInsertOperation>(operation) ||
         std::holds_alternative<sparql::ClearOperation>(operation) ||
         std::holds_alternative<sparql::DropOperation>(operation);
}

// Sorts what earlier writes queued into the store's indexes (a MOVE's inserts before its
// removals), stopped by the request's cancel: a read or removal would do it unstopped.
Outcome settled(store::Storage& storage, util::CancelCheck& cancel) {
  util::CurrentCancelFlag current(cancel.flag());
  storage.settle();
  if (cancel.now()) return std::unexpected(RequestError::interrupted());
  return {};
}

struct OperationRunner {
  store::Storage& storage;
  AccessContext& context;
  const std::optional<std::string>& base_iri;
  UpdateSummary& summary;

  Outcome operator()(const sparql::InsertDataOperation& op) {
    util::CancelCheck cancel(context.cancel);
    for (const rdf::Quad& quad : op.quads) {
      if (cancel.step()) return std::unexpected(RequestError::interrupted());
      QUARN_TRY(bool added, insert_quad_checked(storage, context, quad));
      if (added) ++summary.inserted;
    }
    return {};
  }
  Outcome operator()(const sparql::DeleteDataOperation& op) {
    util::CancelCheck cancel(context.cancel);
    for (const rdf::Quad& quad : op.quads) {
      if (cancel.step()) return std::unexpected(RequestError::interrupted());
      QUARN_TRY(bool removed, delete_quad_checked(storage, context, quad));
      if (removed) ++summary.deleted;
    }
    return {};
  }
  Outcome operator()(const sparql::DeleteInsertOperation& op) {
    return apply_delete_insert(storage, context, op, base_iri, summary);
  }
  Outcome operator()(const sparql::LoadOperation& op) {
    return silenced(op.silent,
                    load_into_graph(storage, context, op.source, op.destination, summary));
  }
  Outcome operator()(const sparql::ClearOperation& op) {
    return silenced(op.silent, clear_graph_target(storage, context, op.target, summary));
  }
  Outcome operator()(const sparql::CreateOperation& op) {
    return silenced(op.silent, create_graph(storage, op.graph, summary));
  }
  Outcome operator()(const sparql::DropOperation& op) {
    return silenced(op.silent, drop_graph_target(storage, context, op.target, summary));
  }
};

}  // namespace

std::expected<sparql::Update, RequestError> parse_update(std::string_view update,
                                                         std::optional<std::string_view> base_iri) {
  QUARN_CHECK(check_base_iri(base_iri));
  auto parsed = sparql::parse_update(update, base_iri);
  if (!parsed) return std::unexpected(RequestError::syntax(std::move(parsed.error())));
  return std::move(*parsed);
}

std::expected<UpdateSummary, RequestError> apply_update(store::Storage& storage,
                                                        AccessContext& context,
                                                        const sparql::Update& update) {
  bool opened = false;
  if (!storage.scope_open()) {
    auto begun = storage.begin_scope();
    if (!begun) return std::unexpected(RequestError::storage(std::move(begun.error())));
    opened = true;
  }
  UpdateSummary summary;
  RequestCaches caches;
  OperationRunner runner{storage, context, update.base_iri, summary};
  util::CancelCheck cancel(context.cancel);
  for (const sparql::UpdateOperation& operation : update.operations) {
    Outcome outcome = reads_store(operation) ? settled(storage, cancel) : Outcome();
    if (outcome) outcome = std::visit(runner, operation);
    // An interruption met by no loop of the operation still stops the request here, before
    // the next operation and before the commit.
    if (outcome && cancel.now()) outcome = std::unexpected(RequestError::interrupted());
    if (!outcome) {
      if (opened) storage.abort_scope();
      return std::unexpected(std::move(outcome.error()));
    }
  }
  if (opened) {
    auto committed = storage.commit_scope();
    if (!committed) return std::unexpected(RequestError::storage(std::move(committed.error())));
  }
  return summary;
}

std::expected<UpdateSummary, RequestError> execute_update(store::Storage& storage,
                                                          AccessContext& context,
                                                          std::string_view update,
                                                          std::optional<std::string_view> base_iri) {
  QUARN_TRY(sparql::Update parsed, parse_update(update, base_iri));
  return apply_update(storage, context, parsed);
}

}  // namespace quarn::engine
