#include "shacl/adapted/sparql_exec.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "shacl/adapted/sparql_dataset.h"
#include "sparql/algebra/substitute.h"
#include "sparql/algebra/walk.h"
#include "sparql/eval/evaluator.h"
#include "sparql/parser/parse.h"

namespace quarn::shacl::adapted {

namespace {

using sparql::Expression;
using sparql::GraphPattern;
using sparql::ProjectPattern;
using sparql::Variable;

EngineError sparql_error(std::string text) { return EngineError{EngineError::Kind::Sparql, std::move(text)}; }

// An evaluation failure: Interrupted when the cancel flag stopped it, a SPARQL error otherwise.
EngineError evaluation_error(std::string text) {
  if (text == sparql::INTERRUPTED) return EngineError::interrupted();
  return sparql_error(std::move(text));
}

constexpr std::string_view CONSTRUCT_REFUSED = "CONSTRUCT is not valid for a SPARQL constraint";

std::string prebinding_refusal(std::string_view construct) {
  return std::string(construct) + " cannot be combined with SHACL pre-binding";
}

bool contains(std::span<const std::string> names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The query's own projection: below ORDER BY, DISTINCT, REDUCED and slice, if it comes first.
const GraphPattern* top_projection(const GraphPattern& p) {
  if (std::holds_alternative<ProjectPattern>(p.node)) return &p;
  if (auto* x = std::get_if<sparql::SlicePattern>(&p.node)) return top_projection(*x->inner);
  if (auto* x = std::get_if<sparql::DistinctPattern>(&p.node)) return top_projection(*x->inner);
  if (auto* x = std::get_if<sparql::ReducedPattern>(&p.node)) return top_projection(*x->inner);
  if (auto* x = std::get_if<sparql::OrderByPattern>(&p.node)) return top_projection(*x->inner);
  return nullptr;
}

// The constructs pre-binding cannot be combined with. In the pattern itself: BIND to a
// pre-bound variable, MINUS and VALUES. Anywhere, EXISTS patterns included: SERVICE, and a
// sub-select that hides a variable the caller pre-binds (other than $shapesGraph and
// $currentShape), which would make the inner and outer uses of the name different variables.
class PrebindingCheck {
 public:
  PrebindingCheck(std::span<const std::string> names, const GraphPattern* top)
      : names_(names), top_(top) {}

  std::optional<std::string> pattern(const GraphPattern& g, bool in_expression) {
    if (auto* x = std::get_if<sparql::ExtendPattern>(&g.node)) {
      if (!in_expression && contains(names_, x->variable.name)) return "re-binding a pre-bound variable";
    } else if (std::holds_alternative<sparql::MinusPattern>(g.node)) {
      if (!in_expression) return "MINUS";
    } else if (std::holds_alternative<sparql::ValuesPattern>(g.node)) {
      if (!in_expression) return "VALUES";
    } else if (std::holds_alternative<sparql::ServicePattern>(g.node)) {
      return "SERVICE";
    } else if (auto* p = std::get_if<ProjectPattern>(&g.node); p && &g != top_) {
      for (const std::string& name : names_) {
        if (name == "shapesGraph" || name == "currentShape") continue;
        if (std::find(p->variables.begin(), p->variables.end(), Variable{name}) == p->variables.end())
          return "a sub-select not projecting the pre-bound variable $" + name;
      }
    }
    std::optional<std::string> refused;
    sparql::for_each_child(g, [&](const GraphPattern& child) {
      if (!refused) refused = pattern(child, in_expression);
    });
    sparql::for_each_expression(g, [&](const Expression& e) {
      if (!refused) refused = expression(e);
    });
    return refused;
  }

 private:
  std::optional<std::string> expression(const Expression& e) {
    if (auto* x = std::get_if<sparql::ExistsExpression>(&e.node)) return pattern(*x->pattern, true);
    std::optional<std::string> refused;
    sparql::for_each_operand(e, [&](const Expression& operand) {
      if (!refused) refused = expression(operand);
    });
    return refused;
  }

  std::span<const std::string> names_;
  const GraphPattern* top_;
};

// The query's projection and those of its sub-selects without the substituted variables.
GraphPattern drop_from_projections(const GraphPattern& g, const sparql::VariableCallback& lookup) {
  GraphPattern out = sparql::rebuild_children(
      g, [&](const GraphPattern& child) { return drop_from_projections(child, lookup); });
  if (auto* p = std::get_if<ProjectPattern>(&out.node)) {
    std::vector<Variable> kept;
    for (const Variable& v : p->variables)
      if (!lookup(v)) kept.push_back(v);
    return GraphPattern{ProjectPattern{p->inner, std::move(kept)}};
  }
  return out;
}

// The query's projection with the names appended that it does not list yet.
GraphPattern project_blank_bindings(const GraphPattern& g, const std::vector<std::string>& names) {
  if (auto* p = std::get_if<ProjectPattern>(&g.node)) {
    std::vector<Variable> variables = p->variables;
    for (const std::string& name : names)
      if (std::find(variables.begin(), variables.end(), Variable{name}) == variables.end())
        variables.push_back(Variable{name});
    return GraphPattern{ProjectPattern{p->inner, std::move(variables)}};
  }
  bool wrapper = std::holds_alternative<sparql::SlicePattern>(g.node) ||
                 std::holds_alternative<sparql::DistinctPattern>(g.node) ||
                 std::holds_alternative<sparql::ReducedPattern>(g.node) ||
                 std::holds_alternative<sparql::OrderByPattern>(g.node);
  if (!wrapper) return g;
  return sparql::rebuild_children(
      g, [&](const GraphPattern& child) { return project_blank_bindings(child, names); });
}

// Whether the variable `name` occurs where substitution looks (triple and path positions,
// expressions, EXISTS patterns); GRAPH names, BIND targets and projections do not count.
bool is_prebound_variable(const GraphPattern& g, const std::string& name) {
  bool found = false;
  sparql::substitute_pattern(g, [&](const Variable& v) -> std::optional<rdf::Term> {
    if (v.name == name) found = true;
    return std::nullopt;
  });
  return found;
}

// The checked query, rebuilt with the value bindings, evaluated with the fixed ones.
EngineResultOf<sparql::QueryResults> execute_prebound(const sparql::Query& query,
                                                      std::span<const PreBinding> bindings,
                                                      EngineDataset& dataset, util::CancelFlag* cancel) {
  if (query.form == sparql::QueryForm::Construct || query.form == sparql::QueryForm::Describe)
    return std::unexpected(sparql_error(std::string(CONSTRUCT_REFUSED)));

  std::vector<std::string> names;
  for (const PreBinding& b : bindings) names.push_back(b.name);
  const GraphPattern* top = query.form == sparql::QueryForm::Select ? top_projection(query.pattern) : nullptr;
  if (auto refused = PrebindingCheck(names, top).pattern(query.pattern, false))
    return std::unexpected(sparql_error(prebinding_refusal(*refused)));

  // IRIs and literals are written into the algebra where it can take them, and leave the
  // projections.
  auto prebound_lookup = [&](const Variable& v) -> std::optional<rdf::Term> {
    for (const PreBinding& b : bindings)
      if (b.name == v.name) {
        if (b.term.is_iri() || b.term.is_literal()) return b.term;
        return std::nullopt;
      }
    return std::nullopt;
  };
  sparql::Query rebuilt = query;
  rebuilt.pattern = drop_from_projections(sparql::substitute_pattern(query.pattern, prebound_lookup),
                                          prebound_lookup);

  // Every binding also binds its variable from the start of every solution: that is how
  // blank nodes and triple terms enter the query at all, and how the places substitution
  // leaves alone (a literal in a predicate position, GRAPH names, GROUP BY keys, aggregates,
  // ORDER BY keys) still see the value. Blank nodes and triple terms are reported where the
  // query uses them; substituted IRIs and literals are not.
  std::vector<sparql::FixedBinding> fixed;
  std::vector<std::string> reported;
  for (const PreBinding& b : bindings) {
    if (std::any_of(fixed.begin(), fixed.end(), [&](const auto& f) { return f.variable == b.name; })) continue;
    fixed.push_back(sparql::FixedBinding{b.name, b.term});
    if (!b.term.is_iri() && !b.term.is_literal() && is_prebound_variable(rebuilt.pattern, b.name))
      reported.push_back(b.name);
  }
  if (query.form == sparql::QueryForm::Select && !reported.empty())
    rebuilt.pattern = project_blank_bindings(rebuilt.pattern, reported);

  sparql::EvaluatorConfig config;  // no extension functions
  config.cancel = cancel;
  auto results = sparql::evaluate_query(rebuilt, dataset, config, fixed);
  if (!results) return std::unexpected(evaluation_error(std::move(results.error().message)));
  return std::move(*results);
}

}  // namespace

EngineResultOf<sparql::Query> parse_prefixed_query(std::string_view prefix_text,
                                                   std::string_view query_text) {
  std::string text;
  text.reserve(prefix_text.size() + query_text.size());
  text.append(prefix_text).append(query_text);
  auto parsed = sparql::parse_query(text);
  if (!parsed) return std::unexpected(sparql_error(parsed.error().to_string()));
  return std::move(*parsed);
}

EngineResultOf<std::vector<SolutionMap>> run_prebound_query(const sparql::Query& query,
                                                            std::span<const PreBinding> bindings,
                                                            const ModelGraph& default_graph,
                                                            const TermTable& terms,
                                                            const ModelGraph* shapes_graph,
                                                            util::CancelFlag* cancel,
                                                            QueryBudget* budget) {
  EngineDataset dataset(default_graph, terms, shapes_graph);
  // The budget rides on a flag of its own, read by the evaluator like the caller's: it stops
  // the query when the caller's flag is set or the budget is spent.
  bool spent = false;
  std::optional<util::CancelFlag> budgeted;
  if (budget) {
    budgeted.emplace(
        [&] {
          if (cancel && cancel->cancelled()) return true;
          spent = !budget->spend();
          return spent;
        },
        std::chrono::steady_clock::duration::zero(), cancel && cancel->ticking());
  }
  auto failed = [&](EngineError error) {
    if (spent && error.kind == EngineError::Kind::Interrupted) {
      return EngineError::limit("the SHACL-SPARQL queries of the validation took more than " +
                                std::to_string(budget->steps()) + " evaluation steps");
    }
    return error;
  };
  auto results = execute_prebound(query, bindings, dataset, budgeted ? &*budgeted : cancel);
  if (!results) return std::unexpected(failed(std::move(results.error())));
  std::vector<SolutionMap> out;
  if (results->form == sparql::QueryForm::Ask) {
    if (results->boolean) out.emplace_back();
    return out;
  }
  while (auto solution = results->solutions->next()) {
    if (!*solution) return std::unexpected(failed(evaluation_error(std::move(solution->error().message))));
    SolutionMap map;
    for (std::size_t i = 0; i < results->variables.size(); ++i)
      if ((**solution)[i]) map.emplace(results->variables[i], std::move(*(**solution)[i]));
    out.push_back(std::move(map));
  }
  return out;
}

}  // namespace quarn::shacl::adapted
