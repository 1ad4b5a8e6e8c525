/*
 * Evaluates one query under the database's read lock and drains its lazy result into an AnswerRows
 * table that outlives the lock. answer_query builds the access context, the view over it and the
 * request's caches, then hands the outcome of execute_query to collect. collect pulls the stream
 * through pull_all, seals the rows and wraps them by query form; the first error drops the rows
 * gathered so far.
 */
#include "engine/database/query_request.h"

#include "engine/extensions/request_caches.h"
#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "engine/view/query_view.h"

namespace quarn::engine {
namespace {

// Pulls every item of a lazy sequence; the first error item ends the pulling and the answer.
template <class Item, class Store>
std::expected<void, RequestError> pull_all(sparql::ResultStream<Item>& stream, Store&& store) {
  // The loop test finds the end of the stream, `*item` tells a value from an error, and `**item`
  // is the value itself.
  while (auto item = stream.next()) {
    if (!*item) return std::unexpected(RequestError::message(item->error().message));
    store(**item);
  }
  return {};
}

std::expected<QueryAnswer, RequestError> collect(QueryOutcome outcome) {
  if (auto* boolean = std::get_if<QueryOutcome::Boolean>(&outcome.value)) {
    return QueryAnswer{boolean->value};
  }
  if (auto* graph = std::get_if<QueryOutcome::Graph>(&outcome.value)) {
    auto rows = std::make_shared<AnswerRows>(3);
    auto pulled = pull_all(*graph->triples, [&](const rdf::Triple& triple) { rows->add(triple); });
    if (!pulled) return std::unexpected(std::move(pulled.error()));
    // Reached only when the stream ended without an error, so a sealed table is never a partial
    // one.
    rows->seal();
    return QueryAnswer{QueryAnswer::Triples{std::move(rows)}};
  }
  // Boolean and graph are ruled out above, so the outcome must hold solutions here; std::get would
  // throw on another alternative.
  auto& solutions = std::get<QueryOutcome::Solutions>(outcome.value);
  auto rows = std::make_shared<AnswerRows>(solutions.variables->size());
  auto pulled = pull_all(*solutions.rows, [&](const sparql::Solution& solution) { rows->add(solution); });
  if (!pulled) return std::unexpected(std::move(pulled.error()));
  rows->seal();
  return QueryAnswer{QueryAnswer::Select{solutions.variables, std::move(rows)}};
}

}  // namespace

std::expected<QueryAnswer, RequestError> answer_query(const Database& database,
                                                      std::string_view query,
                                                      std::optional<std::string_view> base_iri,
                                                      Principal principal, Policy policy,
                                                      util::CancelFlag* cancel) {
  return database.with_read(
      [&](const store::Storage& storage) -> std::expected<QueryAnswer, RequestError> {
        auto context = AccessContext::prepare(storage, std::move(principal), std::move(policy));
        if (!context) return std::unexpected(RequestError::policy(context.error()));
        QueryView view(storage, context->compiled, cancel);
        RequestCaches caches;
        auto outcome = execute_query(view, query, base_iri);
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        // The outcome reads through the view and the caches, so it is consumed before they go.
        return collect(std::move(*outcome));
      });
}

}  // namespace quarn::engine
