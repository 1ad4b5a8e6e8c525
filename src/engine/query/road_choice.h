#pragma once
// The evaluation road choice: between the topology rewrite and the general SPARQL evaluator,
// the driver asks whether a faster road answers the query. An ordered SELECT with a LIMIT
// (limit + offset within 1..1,048,576) takes the top-k collector; otherwise a query the
// bind-join planner accepts runs on the bind join within a budget of 1,000,000 rows, and
// falls through to the general evaluator when that run gives up. Every road gives the rows
// (in order where ORDER BY fixes it) and errors of the general evaluator.
#include <cstdint>
#include <expected>
#include <optional>

#include "engine/error/request_error.h"
#include "engine/query/query_outcome.h"
#include "engine/view/query_view.h"
#include "sparql/algebra/query.h"
#include "sparql/eval/config.h"

namespace quarn::engine {

inline constexpr std::uint64_t BIND_JOIN_BUDGET = 1000000;

enum class Road { TopK, BindJoin, General };

// The first road the query is offered to (a bind-join run may still fall through).
Road planned_road(const sparql::Query& query);

// The answer of another road, or nothing to let the general evaluator answer. `config` is
// the evaluator configuration of the request (new_evaluator).
std::optional<std::expected<QueryOutcome, RequestError>> choose_road(
    const sparql::Query& query, QueryView& view, const sparql::EvaluatorConfig& config);

}  // namespace quarn::engine
