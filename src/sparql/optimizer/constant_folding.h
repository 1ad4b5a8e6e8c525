#pragma once
// Constant folding: an operator or function whose operands are all constants is replaced by
// its value. Non-deterministic built-ins (RAND, NOW, UUID, STRUUID, BNODE), IRI (it depends
// on the query's base), registered functions and EXISTS are never folded, and neither is a
// call that fails (its error must still arise per solution).
#include "sparql/algebra/expression.h"
#include "sparql/eval/config.h"

namespace quarn::sparql {

Expression fold_constants(const Expression& expression, const EvaluatorConfig& config);

}  // namespace quarn::sparql
