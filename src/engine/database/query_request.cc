#include "engine/database/query_request.h"

#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "engine/view/query_view.h"
#include "rdf/ntriples.h"

namespace quarn::engine {
namespace {

// "s p o" in N-Triples, without a final full stop.
std::string triple_text(const rdf::Triple& triple) {
  std::string text;
  rdf::write_ntriples(text, triple.subject);
  text += ' ';
  rdf::write_ntriples(text, triple.predicate);
  text += ' ';
  rdf::write_ntriples(text, triple.object);
  return text;
}

// Pulls every item of a lazy sequence; the first error item ends the pulling and the answer.
template <class Item, class Store>
std::expected<void, RequestError> pull_all(sparql::ResultStream<Item>& stream, Store&& store) {
  while (auto item = stream.next()) {
    if (!*item) return std::unexpected(RequestError::message(item->error().message));
    store(std::move(**item));
  }
  return {};
}

std::expected<QueryAnswer, RequestError> collect(QueryOutcome outcome) {
  if (auto* boolean = std::get_if<QueryOutcome::Boolean>(&outcome.value)) {
    return QueryAnswer{boolean->value};
  }
  if (auto* graph = std::get_if<QueryOutcome::Graph>(&outcome.value)) {
    std::vector<std::string> triples;
    auto pulled = pull_all(*graph->triples, [&](rdf::Triple triple) {
      triples.push_back(triple_text(triple));
    });
    if (!pulled) return std::unexpected(std::move(pulled.error()));
    return QueryAnswer{std::move(triples)};
  }
  auto& solutions = std::get<QueryOutcome::Solutions>(outcome.value);
  QueryAnswer::Select answer{solutions.variables, {}};
  auto pulled = pull_all(*solutions.rows, [&](sparql::Solution solution) {
    answer.rows.push_back(std::move(solution));
  });
  if (!pulled) return std::unexpected(std::move(pulled.error()));
  return QueryAnswer{std::move(answer)};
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
        auto outcome = execute_query(view, query, base_iri);
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        // The outcome reads through the view, so it is consumed before the view goes.
        return collect(std::move(*outcome));
      });
}

}  // namespace quarn::engine
