#pragma once
// Expressions prepared for evaluation over solution rows: variables resolved to slots,
// functions resolved once. Evaluation gives a value, or nothing for an expression error
// (FILTER reads it as false, BIND leaves its variable unbound); a dataset failure while
// decoding is an EvalError that ends the evaluation.
#include <expected>
#include <memory>
#include <optional>

#include "sparql/algebra/expression.h"
#include "sparql/algebra/variable_table.h"
#include "sparql/eval/context.h"
#include "sparql/eval/value.h"

namespace quarn::sparql {

struct ExprNode;

class PreparedExpression {
 public:
  // Variables missing from the table are never bound. EXISTS is refused when allow_exists
  // is false (an expression prepared on its own has no dataset to match against).
  static std::expected<PreparedExpression, EvalError> prepare(const Expression& expression,
                                                             const VariableTable& variables,
                                                             const EvaluatorConfig& config,
                                                             bool allow_exists = true);

  std::expected<std::optional<Value>, EvalError> evaluate(EvalContext& ctx, const Row& row) const;
  // The effective boolean value (nothing for an error).
  std::expected<std::optional<bool>, EvalError> evaluate_ebv(EvalContext& ctx, const Row& row) const;

 private:
  std::shared_ptr<const ExprNode> root_;
};

}  // namespace quarn::sparql
