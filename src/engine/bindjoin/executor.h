#pragma once
// The bind-join executor: a depth-first nested-loop join over store ids. At every level it
// runs the cheapest remaining step under the bindings of the moment, binds what the step
// matches, recurses and unbinds. Every read goes through the request's view, so the access
// policy applies to every scan. A run gives up (stopped) rather than guess: over its row
// budget, on a VALUES term or a path end the store does not know, on a path with no bound
// end; the caller then lets the general evaluator answer.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/bindjoin/plan.h"
#include "engine/error/view_error.h"
#include "engine/view/query_view.h"
#include "sparql/eval/config.h"

namespace quarn::engine::bindjoin {

// One result row: a raw store id per projected variable, sparql::UNBOUND for unbound.
using Row = std::vector<std::uint64_t>;

// Receives each row instead of the executor's row list (the top-k collector, the answer's
// id table); the budget and the LIMIT count the rows it receives.
using RowSink = std::function<std::expected<void, ViewError>(std::span<const std::uint64_t>)>;

struct ExecutionResult {
  std::vector<Row> rows;
  bool stopped = false;  // gave up: the rows are incomplete
};

// `config` is the configuration the plan was made with (its filters refer to its functions).
std::expected<ExecutionResult, ViewError> execute_plan(const BindJoinPlan& plan, QueryView& view,
                                                       const sparql::EvaluatorConfig& config,
                                                       std::optional<std::uint64_t> budget,
                                                       RowSink sink = {});

}  // namespace quarn::engine::bindjoin
