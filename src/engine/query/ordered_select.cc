/*
 * Recognizes an ordered SELECT by peeling an optional slice, a projection and an ORDER BY off the
 * pattern, in that nesting order. The limit, offset and keys go into the shape, and what lay under
 * the ORDER BY becomes a separate body query that also outputs the variables the keys need. A
 * mismatch at any step returns nothing, leaving the query to another road.
 */
#include "engine/query/ordered_select.h"

#include <algorithm>

#include "engine/bindjoin/filter_terms.h"

namespace quarn::engine {

std::optional<OrderedSelect> match_ordered_select(const sparql::Query& query,
                                                  const sparql::EvaluatorConfig& config) {
  if (query.form != sparql::QueryForm::Select) return std::nullopt;
  OrderedSelect shape;
  const sparql::GraphPattern* p = &query.pattern;
  if (auto* slice = std::get_if<sparql::SlicePattern>(&p->node)) {
    // Refused here because LIMIT 0 OFFSET 5 would otherwise give a bound of 5, which top_k_bound
    // accepts.
    if (slice->length == 0) return std::nullopt;
    shape.limit = slice->length;
    shape.offset = slice->start;
    p = &*slice->inner;
  }
  auto* project = std::get_if<sparql::ProjectPattern>(&p->node);
  if (!project) return std::nullopt;
  auto* order = std::get_if<sparql::OrderByPattern>(&project->inner->node);
  if (!order) return std::nullopt;

  // The projection comes first and missing key variables are appended once each: SELECT ?a ORDER
  // BY ?b ?a gives a body of ?a ?b.
  std::vector<sparql::Variable> body_variables = project->variables;
  for (const sparql::Variable& v : project->variables) shape.projection.push_back(v.name);
  auto add_body_variable = [&](const std::string& name) {
    if (std::none_of(body_variables.begin(), body_variables.end(),
                     [&](const sparql::Variable& v) { return v.name == name; })) {
      body_variables.push_back(sparql::Variable{name});
    }
  };
  for (const sparql::OrderCondition& condition : order->conditions) {
    OrderKey key;
    key.descending = condition.descending;
    if (auto* v = std::get_if<sparql::Variable>(&condition.expression.node)) {
      key.variable = v->name;
      key.variables = {v->name};
    } else {
      // EXISTS and the functions whose value is not a function of the row are refused.
      auto names = bindjoin::expression_variables(condition.expression);
      if (!names) return std::nullopt;
      // Prepared once here, then evaluated for each row; one key that cannot be prepared refuses
      // the whole shape.
      auto prepared = sparql::StandaloneExpression::prepare(condition.expression, config);
      if (!prepared) return std::nullopt;
      key.expression = std::move(*prepared);
      key.variables = std::move(*names);
    }
    for (const std::string& name : key.variables) add_body_variable(name);
    shape.keys.push_back(std::move(key));
  }
  shape.body.form = sparql::QueryForm::Select;
  shape.body.dataset = query.dataset;
  shape.body.base_iri = query.base_iri;
  // The body has neither order nor slice, so whoever runs it must sort and cut the rows.
  shape.body.pattern = sparql::GraphPattern{
      sparql::ProjectPattern{order->inner, std::move(body_variables)}};
  // Computed from the body, so it has to follow the pattern assignment.
  shape.body.variables = sparql::build_variable_table(shape.body);
  return shape;
}

}  // namespace quarn::engine
