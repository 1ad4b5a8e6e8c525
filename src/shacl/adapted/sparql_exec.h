#pragma once
// SHACL-SPARQL queries: parsing them from the shapes graph's text, and running them with
// pre-bound variables ($this, $value, $currentShape, $shapesGraph, component parameters) over
// the engine model. This is the engine's one road into the SPARQL evaluator.
//
// A binding to an IRI or a literal is written into the query's algebra in place of the
// variable (never into query text) and taken out of the projections; every binding, blank
// nodes and triple terms included, is also given to the evaluator as a fixed binding that
// every part of the query starts from. So the query answers as if the variable stood for
// that term everywhere (GRAPH names, GROUP BY keys and aggregates included).
//
// Refused before anything is evaluated, with EngineError::Sparql:
// - CONSTRUCT and DESCRIBE queries ("CONSTRUCT is not valid for a SPARQL constraint");
// - MINUS, VALUES, BIND (or AS) of a pre-bound variable, SERVICE anywhere (inside EXISTS
//   too), and a sub-select that does not project every pre-bound variable other than
//   $shapesGraph and $currentShape ("{} cannot be combined with SHACL pre-binding").
// The evaluator runs without extension functions, resolves FROM / FROM NAMED against the
// engine dataset alone (an unknown graph is empty, nothing is ever fetched or opened), runs
// REGEX on RE2 (linear time), and makes blank nodes that never alias a model blank node.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rdf/term.h"
#include "shacl/adapted/engine_error.h"
#include "shacl/adapted/model.h"
#include "sparql/algebra/query.h"
#include "util/cancel_flag.h"
#include "util/hash_tables.h"

namespace quarn::shacl::adapted {

// One pre-bound variable: its name without "?" or "$", and its term as the term table
// exports it. In a list, the first entry of a name counts.
struct PreBinding {
  std::string name;
  rdf::Term term;
};

// One solution: the variables it binds and their terms.
using SolutionMap = util::HashMap<std::string, rdf::Term>;

// Parses prefix declarations immediately followed by a query: no base IRI, no predefined
// prefix, and only a query (never an update). A syntax error becomes EngineError::Sparql
// with the parser's message.
EngineResultOf<sparql::Query> parse_prefixed_query(std::string_view prefix_text,
                                                   std::string_view query_text);

// The evaluation steps one validation's SHACL-SPARQL queries may take together: a fixed
// allowance plus a share per data triple. A query that joins the data with itself once per
// focus node would otherwise run for hours; past the budget the run ends with a limit error.
class QueryBudget {
 public:
  static constexpr std::uint64_t ALLOWANCE = 1'000'000'000;
  static constexpr std::uint64_t PER_TRIPLE = 1'000;

  explicit QueryBudget(std::uint64_t steps)
      : steps_(steps), checks_left_(steps / util::CancelFlag::CHECK_INTERVAL) {}
  static QueryBudget for_data(std::uint64_t data_triples) {
    return QueryBudget(ALLOWANCE + PER_TRIPLE * data_triples);
  }

  std::uint64_t steps() const { return steps_; }
  // Spends one cancel-check interval of steps; false once the budget is spent.
  bool spend() {
    if (checks_left_ == 0) return false;
    --checks_left_;
    return true;
  }

 private:
  std::uint64_t steps_;
  std::uint64_t checks_left_;
};

// Runs a parsed query with pre-bound variables over `default_graph`, with `shapes_graph`
// (when given) as the only named graph, named SHAPES_GRAPH_IRI. SELECT gives one map per
// solution in the evaluator's order; ASK gives one empty map for true and none for false.
// The model is only read. Once `cancel` (if given; a validation gives its run's flag) is set,
// the evaluation stops with EngineError::Kind::Interrupted. With a `budget` the evaluation
// spends from it and stops with EngineError::Kind::Limit once it is spent.
EngineResultOf<std::vector<SolutionMap>> run_prebound_query(const sparql::Query& query,
                                                            std::span<const PreBinding> bindings,
                                                            const ModelGraph& default_graph,
                                                            const TermTable& terms,
                                                            const ModelGraph* shapes_graph,
                                                            util::CancelFlag* cancel = nullptr,
                                                            QueryBudget* budget = nullptr);

}  // namespace quarn::shacl::adapted
