#include "engine/update/graph_management.h"

#include <optional>
#include <vector>

#include "engine/view/query_view.h"
#include "engine/write/checked_writes.h"
#include "store/quad_codec.h"
#include "util/error.h"

namespace quarn::engine {
namespace {

using Kind = sparql::GraphTarget::Kind;

std::unexpected<RequestError> storage_failure(store::StorageError e) {
  return std::unexpected(RequestError::storage(std::move(e)));
}

// A view failure: a storage failure stays one (so no SILENT discards it); a refusal or any
// other view error is a View error.
std::unexpected<RequestError> view_failure(ViewError e) {
  if (e.kind() == ViewError::Kind::Storage) return storage_failure(e.storage_error());
  return std::unexpected(RequestError::view(std::move(e)));
}

// The id of a registered named graph, or nothing when the IRI names none.
std::expected<std::optional<core::TermId>, RequestError> registered_graph(
    const store::Storage& storage, const std::string& iri) {
  auto id = storage.lookup(rdf::Term::iri(iri));
  if (!id) return storage_failure(std::move(id.error()));
  if (!*id) return std::nullopt;
  auto registered = storage.contains_graph(**id);
  if (!registered) return storage_failure(std::move(registered.error()));
  if (!*registered) return std::nullopt;
  return *id;
}

// The named graphs NAMED and ALL drop: every registered graph that an IRI names.
std::expected<std::vector<core::TermId>, RequestError> iri_named_graphs(
    const store::Storage& storage) {
  auto graphs = storage.named_graphs();
  if (!graphs) return storage_failure(std::move(graphs.error()));
  std::vector<core::TermId> out;
  for (core::TermId graph : *graphs) {
    auto term = storage.decode(graph);
    if (!term) return storage_failure(std::move(term.error()));
    if (*term && (*term)->is_iri()) out.push_back(graph);
  }
  return out;
}

// Whether named graph `graph` still holds a quad.
std::expected<bool, RequestError> holds_quads(const store::Storage& storage, core::TermId graph) {
  store::QuadIter scan = storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                   store::GraphSelector::named(graph));
  auto item = scan->next();
  if (!item) return false;
  if (!*item) return storage_failure(std::move(item->error()));
  return true;
}

}  // namespace

std::expected<void, RequestError> clear_graph_target(store::Storage& storage,
                                                     AccessContext& context,
                                                     const sparql::GraphTarget& target,
                                                     UpdateSummary& summary) {
  GraphTarget scan_target = AllGraphs{};
  if (target.kind == Kind::Graph) {
    QUARN_TRY(auto graph, registered_graph(storage, target.iri));
    if (!graph) {
      return std::unexpected(RequestError::message("the graph <" + target.iri + "> does not exist"));
    }
    scan_target = rdf::Term::iri(target.iri);
  } else if (target.kind == Kind::Default) {
    scan_target = DefaultGraph{};
  } else if (target.kind == Kind::Named) {
    // Only the named graphs: a quad of the default graph, which NAMED leaves alone, is not
    // read (under fail-closed a refused one would fail the request).
    scan_target = NamedGraphs{};
  }
  std::vector<store::EncodedQuad> quads;
  util::CancelCheck cancel(context.cancel);
  {
    QueryView view(storage, context.compiled, context.cancel);
    auto collected = view.graph_quads(scan_target);
    if (!collected) return view_failure(std::move(collected.error()));
    quads = std::move(*collected);
  }
  if (cancel.now()) return std::unexpected(RequestError::interrupted());
  for (const store::EncodedQuad& quad : quads) {
    if (cancel.step()) return std::unexpected(RequestError::interrupted());
    QUARN_TRY(bool removed, delete_stored_quad_checked(storage, context, quad));
    if (removed) ++summary.deleted;
  }
  return {};
}

std::expected<void, RequestError> drop_graph_target(store::Storage& storage,
                                                    AccessContext& context,
                                                    const sparql::GraphTarget& target,
                                                    UpdateSummary& summary) {
  QUARN_CHECK(clear_graph_target(storage, context, target, summary));
  std::vector<core::TermId> graphs;
  if (target.kind == Kind::Graph) {
    QUARN_TRY(auto graph, registered_graph(storage, target.iri));
    if (graph) graphs.push_back(*graph);
  } else if (target.kind != Kind::Default) {
    QUARN_TRY(graphs, iri_named_graphs(storage));
  }
  for (core::TermId graph : graphs) {
    // What the clear left is what the principal may not read: it stays, and so does its
    // graph, uncounted, as a CLEAR would leave it.
    QUARN_TRY(bool kept, holds_quads(storage, graph));
    if (kept) continue;
    auto dropped = storage.drop_graph(graph);
    if (!dropped) return storage_failure(std::move(dropped.error()));
    if (*dropped) ++summary.graphs_dropped;
  }
  return {};
}

std::expected<void, RequestError> create_graph(store::Storage& storage, const std::string& iri,
                                               UpdateSummary& summary) {
  QUARN_TRY(auto graph, registered_graph(storage, iri));
  if (graph) {
    return std::unexpected(RequestError::message("the graph <" + iri + "> already exists"));
  }
  auto created = store::create_named_graph(storage, rdf::Term::iri(iri));
  if (!created) return storage_failure(std::move(created.error()));
  if (*created) ++summary.graphs_created;
  return {};
}

}  // namespace quarn::engine
