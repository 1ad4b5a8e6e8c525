/*
 * Reads the shape of a filter's expression tree without evaluating it. The variable walk descends
 * the whole tree and refuses it if any part has a value that the row alone does not settle. The
 * range test looks only at the outermost comparison, folds one side to a constant and turns the
 * operator round when the variable stands on the right. The functions share no state, and an empty
 * result means that the condition does not have the form asked for.
 */
#include "engine/bindjoin/filter_terms.h"

#include <algorithm>

#include "sparql/algebra/walk.h"

namespace quarn::engine::bindjoin {

namespace {

constexpr std::string_view XSD_INTEGER = "http://www.w3.org/2001/XMLSchema#integer";
constexpr std::string_view XSD_FLOAT = "http://www.w3.org/2001/XMLSchema#float";

// Returns false at the first part that rules the expression out. `out` may then be partly filled,
// and expression_variables drops it.
bool collect(const sparql::Expression& e, std::vector<std::string>& out) {
  auto add = [&](const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  if (auto* v = std::get_if<sparql::Variable>(&e.node)) add(v->name);
  if (auto* b = std::get_if<sparql::BoundExpression>(&e.node)) add(b->variable.name);
  if (std::holds_alternative<sparql::ExistsExpression>(e.node)) return false;
  if (auto* call = std::get_if<sparql::BuiltInCall>(&e.node)) {
    switch (call->function) {
      case sparql::BuiltIn::Bnode:
      case sparql::BuiltIn::Rand:
      case sparql::BuiltIn::Now:
      case sparql::BuiltIn::Uuid:
      case sparql::BuiltIn::StrUuid:
        return false;
      default:
        break;
    }
  }
  bool ok = true;
  sparql::for_each_operand(e, [&](const sparql::Expression& operand) {
    // Once an operand has refused, the later ones are skipped, so a success among them cannot
    // overwrite the false.
    if (ok) ok = collect(operand, out);
  });
  return ok;
}

// Swapping the sides is not negation: `5 < ?v` becomes `?v > 5`, and an inclusive bound stays
// inclusive.
RangeOp mirrored(RangeOp op) {
  switch (op) {
    case RangeOp::Greater: return RangeOp::Less;
    case RangeOp::GreaterOrEqual: return RangeOp::LessOrEqual;
    case RangeOp::Less: return RangeOp::Greater;
    case RangeOp::LessOrEqual: break;
  }
  return RangeOp::GreaterOrEqual;
}

}  // namespace

std::optional<std::vector<std::string>> expression_variables(const sparql::Expression& e) {
  std::vector<std::string> out;
  if (!collect(e, out)) return std::nullopt;
  return out;
}

std::optional<rdf::Term> fold_constant_expression(const sparql::Expression& e) {
  if (auto* term = std::get_if<rdf::Term>(&e.node)) {
    if (term->is_literal()) return *term;
    return std::nullopt;
  }
  auto* unary = std::get_if<sparql::UnaryExpression>(&e.node);
  if (!unary) return std::nullopt;
  std::optional<rdf::Term> inner = fold_constant_expression(*unary->operand);
  // A failed inner fold leaves here too, so the lines below always have a constant.
  if (!inner || unary->op == sparql::UnaryOp::Plus) return inner;
  if (unary->op != sparql::UnaryOp::Minus) return std::nullopt;
  if (inner->datatype() != XSD_INTEGER && inner->datatype() != XSD_FLOAT) return std::nullopt;
  const std::string& text = inner->value();
  // Two minus signs cancel: for `-(-5)` the inner fold gives "-5" and this step gives "5".
  std::string negated = text.starts_with('-') ? text.substr(1) : "-" + text;
  return rdf::Term::typed_literal(std::move(negated), inner->datatype());
}

std::optional<RangeComparison> extract_range_condition(const sparql::Expression& e) {
  auto* binary = std::get_if<sparql::BinaryExpression>(&e.node);
  if (!binary) return std::nullopt;
  RangeOp op;
  switch (binary->op) {
    case sparql::BinaryOp::Greater: op = RangeOp::Greater; break;
    case sparql::BinaryOp::GreaterOrEqual: op = RangeOp::GreaterOrEqual; break;
    case sparql::BinaryOp::Less: op = RangeOp::Less; break;
    case sparql::BinaryOp::LessOrEqual: op = RangeOp::LessOrEqual; break;
    default: return std::nullopt;
  }
  if (auto* v = std::get_if<sparql::Variable>(&binary->left->node)) {
    // If the right side is no constant, as in `?a < ?b`, control falls through to the mirrored
    // test and then to nothing.
    if (auto constant = fold_constant_expression(*binary->right)) {
      return RangeComparison{v->name, std::move(*constant), op};
    }
  }
  if (auto* v = std::get_if<sparql::Variable>(&binary->right->node)) {
    if (auto constant = fold_constant_expression(*binary->left)) {
      // `10 >= ?v` is returned as `?v <= 10`, so the caller always sees the variable on the left.
      return RangeComparison{v->name, std::move(*constant), mirrored(op)};
    }
  }
  return std::nullopt;
}

// Only the outermost node is examined; a text match nested inside another expression does not
// count.
bool is_text_match(const sparql::Expression& e) {
  auto* call = std::get_if<sparql::BuiltInCall>(&e.node);
  if (!call) return false;
  switch (call->function) {
    case sparql::BuiltIn::Regex:
    case sparql::BuiltIn::StrStarts:
    case sparql::BuiltIn::StrEnds:
    case sparql::BuiltIn::Contains:
      return true;
    default:
      return false;
  }
}

}  // namespace quarn::engine::bindjoin
