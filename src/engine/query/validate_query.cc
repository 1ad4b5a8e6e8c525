/*
 * Walks a parsed query and stops at the first construction it has to refuse. Patterns and
 * expressions check each other in turn: a pattern hands its expressions to validate_expression,
 * which sends the body of an EXISTS back to validate_pattern, so the recursion follows the nesting
 * of the query. Nothing is modified, and the outcome is either success or a single message error.
 */
#include "engine/query/validate_query.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sparql/algebra/walk.h"
#include "util/error.h"

namespace quarn::engine {

namespace {

constexpr const char* NESTED_AGGREGATE =
    "an aggregate cannot be the argument of another aggregate: an aggregate turns a group of "
    "solutions into one value, so there is no group left for the outer one to work on (SPARQL "
    "1.1 §11.4)";

bool mentions_any(const sparql::Expression& e, const std::vector<std::string>& names) {
  if (auto* v = std::get_if<sparql::Variable>(&e.node)) {
    return std::find(names.begin(), names.end(), v->name) != names.end();
  }
  bool hit = false;
  sparql::for_each_operand(e, [&](const sparql::Expression& x) { hit = hit || mentions_any(x, names); });
  return hit;
}

// The first TRIPLE call (depth first) whose subject is a literal or another TRIPLE call: the
// text naming that subject, or nothing.
const char* bad_triple_subject(const sparql::Expression& e) {
  // An outer call is tested before its operands are searched, so the outermost bad subject is the
  // one named. The answer is a string literal or null, so the caller has nothing to free.
  if (auto* call = std::get_if<sparql::BuiltInCall>(&e.node);
      call && call->function == sparql::BuiltIn::Triple && !call->arguments.empty()) {
    const sparql::Expression& subject = call->arguments.front();
    if (auto* t = std::get_if<rdf::Term>(&subject.node); t && t->is_literal()) return "a literal";
    if (auto* inner = std::get_if<sparql::BuiltInCall>(&subject.node);
        inner && inner->function == sparql::BuiltIn::Triple) {
      return "another triple term";
    }
  }
  const char* found = nullptr;
  sparql::for_each_operand(e, [&](const sparql::Expression& x) {
    if (!found) found = bad_triple_subject(x);
  });
  return found;
}

// The collected pointers borrow from the expression and are valid only while it lives. An EXISTS
// nested inside a collected body is found later, when validate_pattern walks that body.
void collect_exists(const sparql::Expression& e, std::vector<const sparql::GraphPattern*>& out) {
  if (auto* ex = std::get_if<sparql::ExistsExpression>(&e.node)) out.push_back(&*ex->pattern);
  sparql::for_each_operand(e, [&](const sparql::Expression& x) { collect_exists(x, out); });
}

// Aggregates sit in one flat list, each with a result variable, so nesting shows as an argument
// that mentions a listed variable. In SUM(COUNT(?x)), the SUM argument mentions the variable
// holding the COUNT. Fewer than two aggregates cannot nest.
std::expected<void, RequestError> validate_grouping(const sparql::GroupPattern& group) {
  if (group.aggregates.size() < 2) return {};
  std::vector<std::string> names;
  for (const auto& a : group.aggregates) names.push_back(a.variable.name);
  for (const auto& a : group.aggregates) {
    if (a.argument && mentions_any(*a.argument, names)) {
      return std::unexpected(RequestError::message(NESTED_AGGREGATE));
    }
  }
  return {};
}

}  // namespace

std::expected<void, RequestError> validate_expression(const sparql::Expression& expression) {
  if (const char* subject = bad_triple_subject(expression)) {
    return std::unexpected(RequestError::message(
        std::string("the subject of a triple term cannot be ") + subject +
        ": RDF 1.2 allows a triple term only as the object of a triple, and its subject must be "
        "an IRI or a blank node"));
  }
  std::vector<const sparql::GraphPattern*> patterns;
  collect_exists(expression, patterns);
  for (const sparql::GraphPattern* p : patterns) QUARN_CHECK(validate_pattern(*p));
  return {};
}

std::expected<void, RequestError> validate_pattern(const sparql::GraphPattern& pattern) {
  if (auto* group = std::get_if<sparql::GroupPattern>(&pattern.node)) {
    QUARN_CHECK(validate_grouping(*group));
  }
  std::expected<void, RequestError> result;
  sparql::for_each_expression(pattern, [&](const sparql::Expression& e) {
    // Once an error is held, later callbacks do nothing, so the first error survives the rest of
    // the walk.
    if (result) result = validate_expression(e);
  });
  if (!result) return result;
  sparql::for_each_child(pattern, [&](const sparql::GraphPattern& child) {
    if (result) result = validate_pattern(child);
  });
  return result;
}

}  // namespace quarn::engine
