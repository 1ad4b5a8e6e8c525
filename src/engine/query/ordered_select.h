#pragma once
// The shape of an ordered SELECT that the top-k collector can answer: a projection directly
// over ORDER BY, optionally under LIMIT/OFFSET, with order keys that can be evaluated one row
// at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sparql/algebra/query.h"
#include "sparql/eval/config.h"
#include "sparql/eval/evaluator.h"

namespace quarn::engine {

struct OrderKey {
  // A plain variable key, or an expression key with the variables it mentions.
  std::optional<std::string> variable;
  std::optional<sparql::StandaloneExpression> expression;
  std::vector<std::string> variables;
  bool descending = false;
};

struct OrderedSelect {
  std::optional<std::uint64_t> limit;
  std::uint64_t offset = 0;
  std::vector<std::string> projection;
  std::vector<OrderKey> keys;
  // The pattern under ORDER BY as a SELECT of the projection followed by every key variable
  // the projection lacks, with the query's own dataset clause and base IRI.
  sparql::Query body;
};

std::optional<OrderedSelect> match_ordered_select(const sparql::Query& query,
                                                  const sparql::EvaluatorConfig& config);

}  // namespace quarn::engine
