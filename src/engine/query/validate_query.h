#pragma once
// Two constructions the parser accepts but the engine will not evaluate: an aggregate nested
// in another aggregate, and a TRIPLE call whose subject is a literal or another triple term.
// Both checks reach every pattern, expression and EXISTS body of a query.
#include <expected>

#include "engine/error/request_error.h"
#include "sparql/algebra/expression.h"
#include "sparql/algebra/graph_pattern.h"

namespace quarn::engine {

std::expected<void, RequestError> validate_pattern(const sparql::GraphPattern& pattern);
std::expected<void, RequestError> validate_expression(const sparql::Expression& expression);

}  // namespace quarn::engine
