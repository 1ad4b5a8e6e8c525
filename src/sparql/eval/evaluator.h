#pragma once
// The evaluator's entry points: a parsed query over a dataset, giving lazy results that keep
// reading through the dataset (the caller keeps the dataset alive while it reads them), and
// a single expression prepared and evaluated on its own.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sparql/algebra/query.h"
#include "sparql/dataset.h"
#include "sparql/eval/config.h"
#include "sparql/eval/error.h"
#include "sparql/optimizer/constant_folding.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

// One solution: a term or nothing (unbound) per variable.
using Solution = std::vector<std::optional<rdf::Term>>;

// A lazy sequence whose items may be errors; the first error ends it.
template <class T>
class ResultStream {
 public:
  virtual ~ResultStream() = default;
  virtual std::optional<std::expected<T, EvalError>> next() = 0;
};

struct QueryResults {
  QueryForm form = QueryForm::Select;
  std::vector<std::string> variables;                    // SELECT
  std::unique_ptr<ResultStream<Solution>> solutions;     // SELECT
  bool boolean = false;                                  // ASK
  std::unique_ptr<ResultStream<rdf::Triple>> triples;    // CONSTRUCT, DESCRIBE
};

// The query's dataset clause (FROM / FROM NAMED) is applied here, over the graphs of
// `dataset` (which should present the whole store, not a view already narrowed by it). The
// configuration is copied.
std::expected<QueryResults, EvalError> evaluate_query(const Query& query, Dataset& dataset,
                                                      const EvaluatorConfig& config);

// A variable bound to one term in every solution from the start, without the term being
// written into the query: every leaf pattern (also inside OPTIONAL, UNION, sub-selects,
// MINUS and EXISTS) starts from it, as if the query joined each one with that binding. This
// is how a caller pre-binds a variable to a blank node or a triple term, which the algebra
// cannot take in every position. A variable the query does not use is ignored; for a name
// given twice the first entry counts. A projection shows the variable only if it lists it.
struct FixedBinding {
  std::string variable;
  rdf::Term term;
};

std::expected<QueryResults, EvalError> evaluate_query(const Query& query, Dataset& dataset,
                                                      const EvaluatorConfig& config,
                                                      std::span<const FixedBinding> fixed);

// The solutions of a WHERE pattern (an update's DELETE/INSERT … WHERE) with every entry of
// its variable table as a column, in table order (pattern blank nodes under their
// blank_node_key names). The dataset clause is USING / USING NAMED.
std::expected<QueryResults, EvalError> evaluate_where(const GraphPattern& pattern,
                                                      const VariableTable& variables,
                                                      const std::optional<QueryDataset>& using_dataset,
                                                      const std::optional<std::string>& base_iri,
                                                      Dataset& dataset,
                                                      const EvaluatorConfig& config);

// An expression prepared on its own (order keys, filters of other evaluation roads). It
// fails to prepare when it needs a dataset (EXISTS).
class StandaloneExpression {
 public:
  static std::expected<StandaloneExpression, EvalError> prepare(const Expression& expression,
                                                               const EvaluatorConfig& config);
  // The value under the given bindings (by variable name), nothing for an expression error.
  std::expected<std::optional<rdf::Term>, EvalError> evaluate(
      const util::HashMap<std::string, rdf::Term>& bindings) const;

 private:
  struct State;
  std::shared_ptr<const State> state_;
};

// The optimizer's constant folding under `config` (which it copies): a StandaloneExpression
// over no bindings, nothing where it fails.
ConstantEvaluator constant_evaluator(const EvaluatorConfig& config);

}  // namespace quarn::sparql
