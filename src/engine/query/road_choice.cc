#include "engine/query/road_choice.h"

#include <memory>

#include "engine/bindjoin/executor.h"
#include "engine/bindjoin/planner.h"
#include "engine/query/new_evaluator.h"
#include "engine/query/solution_list.h"
#include "engine/query/top_k.h"

namespace quarn::engine {

namespace {

// K = limit + offset when the shape takes the top-k road.
std::optional<std::uint64_t> top_k_bound(const OrderedSelect& shape) {
  if (!shape.limit) return std::nullopt;
  std::uint64_t k;
  if (__builtin_add_overflow(*shape.limit, shape.offset, &k)) return std::nullopt;
  if (k < 1 || k > TOP_K_MAX) return std::nullopt;
  return k;
}

}  // namespace

Road planned_road(const sparql::Query& query) {
  const sparql::EvaluatorConfig config = new_evaluator();
  if (auto shape = match_ordered_select(query, config); shape && top_k_bound(*shape)) {
    return Road::TopK;
  }
  if (bindjoin::plan_bind_join(query, config)) return Road::BindJoin;
  return Road::General;
}

std::optional<std::expected<QueryOutcome, RequestError>> choose_road(
    const sparql::Query& query, QueryView& view, const sparql::EvaluatorConfig& config) {
  if (auto shape = match_ordered_select(query, config)) {
    if (auto k = top_k_bound(*shape)) return answer_top_k(*shape, *k, view, config);
  }
  auto plan = bindjoin::plan_bind_join(query, config);
  if (!plan) return std::nullopt;
  auto rows = bindjoin::run_bind_join(*plan, view, config, BIND_JOIN_BUDGET);
  if (!rows) return std::unexpected(RequestError::view(std::move(rows.error())));
  if (!*rows) return std::nullopt;  // gave up: the general evaluator answers
  std::vector<sparql::Solution> solutions;
  solutions.reserve((*rows)->size());
  for (const bindjoin::Row& row : **rows) {
    sparql::Solution solution;
    solution.reserve(row.size());
    for (std::uint64_t raw : row) {
      std::optional<rdf::Term> term;
      if (raw != sparql::UNBOUND) {
        auto decoded = view.decode_term(core::TermId(raw));
        if (!decoded) {
          return std::unexpected(RequestError::view(ViewError::storage(std::move(decoded.error()))));
        }
        term = std::move(*decoded);
      }
      solution.push_back(std::move(term));
    }
    solutions.push_back(std::move(solution));
  }
  return QueryOutcome{QueryOutcome::Solutions{
      std::make_shared<const std::vector<std::string>>(plan->projection_names()),
      std::make_unique<SolutionList>(std::move(solutions))}};
}

}  // namespace quarn::engine
