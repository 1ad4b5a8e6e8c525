/*
 * Walks a query's patterns and expressions and enters the names it meets in a VariableTable.
 * add_pattern and add_expression call each other and leave the descent to the walkers of walk.h,
 * adding by hand the names those do not pass on. A repeated name keeps its first slot, so the
 * order of the walk fixes the numbering.
 */
#include "sparql/algebra/variable_table.h"

#include "sparql/algebra/query.h"
#include "sparql/algebra/walk.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

std::size_t VariableTable::add(std::string_view name) {
  // A slot is the name's index in names_: adding s, p, s gives 0, 1, 0 and a size of 2.
  return util::listed_place(slots_, names_, absl::string_view(name.data(), name.size()));
}

std::optional<std::size_t> VariableTable::find(std::string_view name) const {
  auto it = slots_.find(absl::string_view(name.data(), name.size()));
  if (it == slots_.end()) return std::nullopt;
  return it->second;
}

// The label b0 becomes "_:b0", so it cannot share a slot with the variable ?b0.
std::string blank_node_key(std::string_view label) { return "_:" + std::string(label); }

namespace {

void add_term(VariableTable& table, const TermPattern& t, bool blank_nodes = true) {
  if (t.is_variable()) {
    table.add(t.variable().name);
  } else if (t.is_term()) {
    if (blank_nodes && t.term().is_blank_node()) table.add(blank_node_key(t.term().value()));
  } else {
    const TriplePattern& tp = t.triple_pattern();
    add_term(table, tp.subject, blank_nodes);
    add_term(table, tp.predicate, blank_nodes);
    add_term(table, tp.object, blank_nodes);
  }
}

void add_pattern(VariableTable& table, const GraphPattern& p);

void add_expression(VariableTable& table, const Expression& e) {
  if (const auto* v = std::get_if<Variable>(&e.node)) {
    table.add(v->name);
  } else if (const auto* b = std::get_if<BoundExpression>(&e.node)) {
    // for_each_operand reports nothing for BOUND or EXISTS. Without these two branches a variable
    // used only there would have no slot.
    table.add(b->variable.name);
  } else if (const auto* x = std::get_if<ExistsExpression>(&e.node)) {
    add_pattern(table, *x->pattern);
  }
  for_each_operand(e, [&](const Expression& o) { add_expression(table, o); });
}

void add_pattern(VariableTable& table, const GraphPattern& p) {
  if (const auto* bgp = std::get_if<BgpPattern>(&p.node)) {
    for (const auto& t : bgp->triples) {
      add_term(table, t.subject);
      add_term(table, t.predicate);
      add_term(table, t.object);
    }
  } else if (const auto* path = std::get_if<PathPattern>(&p.node)) {
    add_term(table, path->subject);
    add_term(table, path->object);
  } else if (const auto* values = std::get_if<ValuesPattern>(&p.node)) {
    for (const auto& v : values->variables) table.add(v.name);
  } else if (const auto* graph = std::get_if<GraphGraphPattern>(&p.node)) {
    add_term(table, graph->name);
  } else if (const auto* service = std::get_if<ServicePattern>(&p.node)) {
    add_term(table, service->name);
  } else if (const auto* project = std::get_if<ProjectPattern>(&p.node)) {
    for (const auto& v : project->variables) table.add(v.name);
  } else if (const auto* extend = std::get_if<ExtendPattern>(&p.node)) {
    table.add(extend->variable.name);
  } else if (const auto* group = std::get_if<GroupPattern>(&p.node)) {
    for (const auto& a : group->aggregates) table.add(a.variable.name);
  }
  // A node's own names come before those of its expressions and children. For "?s ?p ?o BIND(?o AS
  // ?x)" the slots are x 0, o 1, s 2, p 3.
  for_each_expression(p, [&](const Expression& e) { add_expression(table, e); });
  // Scope plays no part here: a variable hidden inside a subquery shares its slot with one of the
  // same name outside.
  for_each_child(p, [&](const GraphPattern& c) { add_pattern(table, c); });
}

}  // namespace

void add_to_variable_table(VariableTable& table, const GraphPattern& pattern) {
  add_pattern(table, pattern);
}

void add_to_variable_table(VariableTable& table, const TermPattern& template_term) {
  add_term(table, template_term, false);
}

VariableTable build_variable_table(const Query& query) {
  VariableTable table;
  add_pattern(table, query.pattern);
  for (const auto& t : query.construct_template) {
    add_term(table, t.subject, false);
    add_term(table, t.predicate, false);
    add_term(table, t.object, false);
  }
  for (const auto& t : query.describe_targets) add_term(table, t, false);
  return table;
}

}  // namespace quarn::sparql
