/*
 * Runs compiled SPARQL queries over the data graph and turns their solutions into validation
 * results or target nodes. Constraints and component validators go through Prebound, which gathers
 * the pre-bound variables, tests for cancellation, runs the query and rejects solutions that
 * report a failure. Target queries call the evaluator directly, with no bindings and no shapes
 * graph. Terms in solutions are mapped back to model ids by lookup, so a term the model does not
 * hold has no id. An error ends the evaluation at once, and results appended before it stay in the
 * output vector.
 */
#include "shacl/adapted/sparql_constraints.h"

#include <algorithm>

#include "shacl/adapted/sparql_dataset.h"
#include "shacl/adapted/sparql_exec.h"

namespace quarn::shacl::adapted {
namespace {

constexpr std::string_view XSD_BOOLEAN = "http://www.w3.org/2001/XMLSchema#boolean";

// The pointer refers into `solution` and is valid only as long as that map is left unchanged.
const rdf::Term* bound(const SolutionMap& solution, const std::string& name) {
  auto found = solution.find(name);
  return found == solution.end() ? nullptr : &found->second;
}

// Empty in two cases: the variable is unbound, or its term is not in the model. Callers that must
// tell them apart ask bound() first.
std::optional<LocalTermId> bound_id(const TermTable& terms, const SolutionMap& solution,
                                    const std::string& name) {
  const rdf::Term* term = bound(solution, name);
  return term ? terms.find_term(*term) : std::nullopt;
}

// A solution binding ?failure to true stops the validation: the query reports that it
// could not check the data.
EngineResultOf<void> check_failure(const std::vector<SolutionMap>& solutions) {
  static const std::string FAILURE = "failure";
  for (const SolutionMap& solution : solutions) {
    const rdf::Term* failure = bound(solution, FAILURE);
    // "true" and "1" are the two lexical forms of a true xsd:boolean. The datatype test keeps a
    // plain string "true" from stopping the run.
    if (failure && failure->is_literal() && failure->datatype() == XSD_BOOLEAN &&
        (failure->value() == "true" || failure->value() == "1")) {
      return std::unexpected(EngineError{EngineError::Kind::Sparql,
                                         "the query reported a failure (a solution binds ?failure to true)"});
    }
  }
  return {};
}

// Null when the run has no cancellation object.
util::CancelFlag* run_flag(const EngineContext& context) {
  return context.cancel ? context.cancel->flag() : nullptr;
}

// The pre-bound variables of one query execution. It keeps a reference to the context and must not
// outlive it; callers build a fresh one per execution, so no binding carries over to the next
// focus node or value.
struct Prebound {
  const EngineContext& context;
  std::vector<PreBinding> bindings;

  void add(std::string name, LocalTermId id) {
    bindings.push_back({std::move(name), context.terms.to_rdf_term(id)});
  }
  // $currentShape and $shapesGraph, after $this (and $value).
  void add_shape(LocalTermId shape) {
    add("currentShape", shape);
    bindings.push_back({"shapesGraph", rdf::Term::iri(std::string(SHAPES_GRAPH_IRI))});
  }
  EngineResultOf<std::vector<SolutionMap>> run(const sparql::Query& query) const {
    // Tested before every query, so a run over many focus nodes can stop between two of them. The
    // flag is also handed to the evaluator below.
    if (context.cancel && context.cancel->stop_step()) return std::unexpected(EngineError::interrupted());
    auto solutions = run_prebound_query(query, bindings, context.data_graph, context.terms,
                                        &context.shapes_graph, run_flag(context), context.queries);
    if (!solutions) return std::unexpected(solutions.error());
    if (auto checked = check_failure(*solutions); !checked) return std::unexpected(checked.error());
    return solutions;
  }
};

// The result of one solution: ?this, ?value and ?path when the model holds their terms.
EngineResult solution_result(const EngineContext& context, const EngineShape& shape,
                             LocalTermId component, LocalTermId focus,
                             const SolutionMap& solution) {
  static const std::string THIS = "this", VALUE = "value", PATH = "path";
  // A query may project its own ?this, which then replaces the focus node it was started with.
  EngineResult result = new_engine_result(
      shape, component, bound_id(context.terms, solution, THIS).value_or(focus));
  // Three outcomes: a bound ?value known to the model gives its id, a bound one the model lacks
  // leaves the value empty, and an unbound one falls back to the focus node. Testing only the id
  // would mix up the last two.
  if (bound(solution, VALUE)) {
    result.value = bound_id(context.terms, solution, VALUE);
  } else {
    result.value = result.focus_node;
  }
  if (auto path = bound_id(context.terms, solution, PATH)) result.result_path = *path;
  return result;
}

}  // namespace

EngineResultOf<void> evaluate_sparql_constraint(const EngineContext& context,
                                                const EngineShape& shape,
                                                const EngineConstraint& constraint,
                                                const ValueSet& values,
                                                EngineResults& results) {
  const CompiledSparql& sparql = *constraint.sparql;
  LocalTermId component = context.vocab.SPARQLConstraintComponent;
  // One query per focus node. The value nodes in `values` are not read here: the query finds its
  // own values through its pattern.
  for (LocalTermId focus : values.focus) {
    Prebound prebound{context, {}};
    prebound.add("this", focus);
    prebound.add_shape(shape.node);
    auto solutions = prebound.run(sparql.query);
    if (!solutions) return std::unexpected(solutions.error());
    std::vector<EngineResult> found;
    if (sparql.form == SparqlForm::Ask) {
      // No solution means the ASK answered false, which is the violation. The empty map binds
      // nothing, so the result's focus node and value are both `focus`.
      if (solutions->empty()) found.push_back(solution_result(context, shape, component, focus, {}));
    } else {
      // For SELECT the sense is reversed: each solution is a violation, and an empty answer means
      // that the focus node conforms.
      for (const SolutionMap& solution : *solutions) {
        found.push_back(solution_result(context, shape, component, focus, solution));
      }
    }
    for (EngineResult& result : found) {
      if (!sparql.messages.empty()) result.result_messages = sparql.messages;
      result.source_constraint = sparql.node;
      // The severity stated on the query's node takes precedence over the shape's.
      result.result_severity = sparql.severity.value_or(shape.severity);
      results.push_back(std::move(result));
    }
  }
  return {};
}

EngineResultOf<void> evaluate_sparql_component(const EngineContext& context,
                                               const EngineShape& shape,
                                               const EngineConstraint& constraint,
                                               const ValueSet& values,
                                               EngineResults& results) {
  const ComponentValidator& component = *constraint.component;
  const CompiledSparql& validator = component.validator;
  // Shared by both forms of validator. Messages are replaced only when the validator has its own;
  // otherwise those set by new_engine_result remain.
  auto finish = [&](EngineResult result) {
    if (!validator.messages.empty()) result.result_messages = validator.messages;
    result.source_constraint = validator.node;
    results.push_back(std::move(result));
  };
  for (std::size_t row = 0; row < values.rows(); ++row) {
    LocalTermId focus = values.focus[row];
    // A SELECT validator runs once per focus node, an ASK validator once per value node. For a
    // focus node with three values that is one query against three, and with no values the ASK is
    // not run at all.
    if (validator.form == SparqlForm::Select) {
      Prebound prebound{context, {}};
      prebound.add("this", focus);
      prebound.add_shape(shape.node);
      for (const auto& [name, value] : component.parameters) prebound.add(name, value);
      auto solutions = prebound.run(validator.query);
      if (!solutions) return std::unexpected(solutions.error());
      for (const SolutionMap& solution : *solutions) {
        finish(solution_result(context, shape, component.component, focus, solution));
      }
      continue;
    }
    for (LocalTermId value : values.row(row)) {
      Prebound prebound{context, {}};
      prebound.add("this", focus);
      prebound.add("value", value);
      prebound.add_shape(shape.node);
      for (const auto& [name, parameter] : component.parameters) prebound.add(name, parameter);
      auto solutions = prebound.run(validator.query);
      if (!solutions) return std::unexpected(solutions.error());
      // Any solution means the ASK answered true, so this value conforms and yields no result.
      if (!solutions->empty()) continue;
      EngineResult result = new_engine_result(shape, component.component, focus);
      result.value = value;
      finish(std::move(result));
    }
  }
  return {};
}

EngineResultOf<void> sparql_target_nodes(const EngineContext& context,
                                         const CompiledSparql& target,
                                         std::vector<LocalTermId>& out) {
  auto solutions =
      run_prebound_query(target.query, {}, context.data_graph, context.terms, nullptr, run_flag(context),
                         context.queries);
  if (!solutions) return std::unexpected(solutions.error());
  for (const SolutionMap& solution : *solutions) {
    const rdf::Term* node = bound(solution, "this");
    if (!node) {
      // Without ?this, the variable with the alphabetically lowest name supplies the node: a
      // solution binding ?b and ?a gives the term of ?a. Comparing names keeps the choice
      // independent of the map's iteration order.
      const std::string* lowest = nullptr;
      for (const auto& [name, term] : solution) {
        if (!lowest || name < *lowest) {
          lowest = &name;
          node = &term;
        }
      }
    }
    if (!node) continue;
    // Terms the model does not hold are dropped. Repeated nodes are appended as often as they
    // occur, so `out` may contain duplicates.
    if (auto id = context.terms.find_term(*node)) out.push_back(*id);
  }
  return {};
}

}  // namespace quarn::shacl::adapted
