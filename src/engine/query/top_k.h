#pragma once
// The ordered top-k road: an ordered SELECT with LIMIT keeps only its best K = limit + offset
// rows in a bounded heap while its body is evaluated (by the bind join when the planner takes
// the body, otherwise by the general evaluator), then orders them, skips the offset and
// answers the rest. Rows with equal keys keep the order in which they arrived.
#include <cstdint>
#include <expected>

#include "engine/error/request_error.h"
#include "engine/query/ordered_select.h"
#include "engine/query/query_outcome.h"
#include "engine/view/query_view.h"

namespace quarn::engine {

// The largest K the collector accepts.
inline constexpr std::uint64_t TOP_K_MAX = 1048576;

// The answer of the top-k road for a shape whose K is within 1..TOP_K_MAX.
std::expected<QueryOutcome, RequestError> answer_top_k(const OrderedSelect& shape,
                                                       std::uint64_t k, QueryView& view,
                                                       const sparql::EvaluatorConfig& config);

}  // namespace quarn::engine
