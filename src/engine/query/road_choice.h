#pragma once
// The evaluation road choice: between the topology rewrite and the general SPARQL evaluator,
// the driver asks whether another road (the ordered top-k collector, the bind join) answers
// the query. No such road exists yet, so every query falls through to the general evaluator.
#include <expected>
#include <optional>

#include "engine/error/request_error.h"
#include "engine/query/query_outcome.h"
#include "engine/view/query_view.h"
#include "sparql/algebra/query.h"

namespace quarn::engine {

// The answer of another road, or nothing to let the general evaluator answer.
std::optional<std::expected<QueryOutcome, RequestError>> choose_road(const sparql::Query& query,
                                                                     QueryView& view);

}  // namespace quarn::engine
