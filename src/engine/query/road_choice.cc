#include "engine/query/road_choice.h"

#include <memory>

#include "engine/bindjoin/executor.h"
#include "engine/bindjoin/planner.h"
#include "engine/extensions/new_evaluator.h"
#include "engine/query/id_rows.h"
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
  // The rows stay store ids until the answer is pulled, which decodes them one row at a time.
  auto rows = std::make_unique<IdRows>(plan->projection_names().size(), view);
  auto sink = [&](std::span<const std::uint64_t> row) -> std::expected<void, ViewError> {
    rows->add(row);
    return {};
  };
  auto run = bindjoin::execute_plan(*plan, view, config, BIND_JOIN_BUDGET, sink);
  if (!run) return std::unexpected(RequestError::view(std::move(run.error())));
  if (run->stopped) return std::nullopt;  // gave up: the general evaluator answers
  return QueryOutcome{QueryOutcome::Solutions{
      std::make_shared<const std::vector<std::string>>(plan->projection_names()),
      std::move(rows)}};
}

}  // namespace quarn::engine
