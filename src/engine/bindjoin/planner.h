#pragma once
// The bind-join planner: the parsed algebra of a SELECT without a dataset clause becomes a
// BindJoinPlan, or the query is declined (nothing) and the general evaluator answers it.
// Every shape it accepts gives the same solutions on the bind join as on the general
// evaluator; anything else is declined. It never reads the store.
#include <optional>

#include "engine/bindjoin/plan.h"
#include "sparql/algebra/query.h"
#include "sparql/eval/config.h"

namespace quarn::engine::bindjoin {

// Filter conditions are prepared with `config` (the functions of the general evaluator),
// which must outlive the plan's runs.
std::optional<BindJoinPlan> plan_bind_join(const sparql::Query& query,
                                           const sparql::EvaluatorConfig& config);

}  // namespace quarn::engine::bindjoin
