/*
 * Takes one query from text to a lazy outcome. The base IRI check, parsing and pattern validation
 * each return early with their own error, then the rewritten query is offered to choose_road, and
 * evaluate_general runs only when that returns nothing. Both share one evaluator configuration.
 */
#include "engine/query/execute_query.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/extensions/extension_hooks.h"
#include "engine/extensions/new_evaluator.h"
#include "engine/query/road_choice.h"
#include "engine/query/validate_query.h"
#include "rdf/iri.h"
#include "sparql/parser/parse.h"
#include "util/error.h"

namespace quarn::engine {

namespace {

std::expected<QueryOutcome, RequestError> evaluate_general(const sparql::Query& query,
                                                           QueryView& view,
                                                           const sparql::EvaluatorConfig& config) {
  auto results = sparql::evaluate_query(query, view, config);
  // Covers failures met before the outcome exists; a later one arrives as an item of the lazy
  // sequence.
  if (!results) return std::unexpected(RequestError::evaluation(std::move(results.error())));
  switch (results->form) {
    case sparql::QueryForm::Select:
      return QueryOutcome{QueryOutcome::Solutions{
          std::make_shared<const std::vector<std::string>>(std::move(results->variables)),
          std::move(results->solutions)}};
    case sparql::QueryForm::Ask:
      return QueryOutcome{QueryOutcome::Boolean{results->boolean}};
    case sparql::QueryForm::Construct:
    case sparql::QueryForm::Describe:
      // Both forms yield triples, so they leave the switch for the shared return below.
      break;
  }
  return QueryOutcome{QueryOutcome::Graph{std::move(results->triples)}};
}

}  // namespace

std::expected<void, RequestError> check_base_iri(std::optional<std::string_view> base_iri) {
  if (!base_iri) return {};
  auto base = rdf::BaseIri::parse(*base_iri);
  if (!base) {
    return std::unexpected(RequestError::io("`" + std::string(*base_iri) +
                                            "` is not a valid base IRI: " + base.error().message));
  }
  return {};
}

std::expected<QueryOutcome, RequestError> execute_query(QueryView& view, std::string_view text,
                                                        std::optional<std::string_view> base_iri) {
  // Comes before parsing so that a bad base is reported as an Io error, not as a syntax error.
  QUARN_CHECK(check_base_iri(base_iri));
  auto parsed = sparql::parse_query(text, base_iri);
  if (!parsed) return std::unexpected(RequestError::syntax(std::move(parsed.error())));
  QUARN_CHECK(validate_pattern(parsed->pattern));
  sparql::Query query = rewrite_topology(std::move(*parsed));
  sparql::EvaluatorConfig config = new_evaluator();
  // Must be set before a road is chosen, since each road receives this configuration.
  config.cancel = view.cancel();
  // An error from a road counts as its answer and is returned; the general evaluator does not
  // retry it.
  if (auto answer = choose_road(query, view, config)) return std::move(*answer);
  return evaluate_general(query, view, config);
}

}  // namespace quarn::engine
