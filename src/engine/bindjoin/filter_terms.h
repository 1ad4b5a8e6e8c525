#pragma once
// What the planner reads from a filter condition: the variables it needs bound, a constant
// it folds to, and a range comparison that can narrow an object scan.
#include <optional>
#include <string>
#include <vector>

#include "engine/bindjoin/plan.h"
#include "rdf/term.h"
#include "sparql/algebra/expression.h"

namespace quarn::engine::bindjoin {

// The variables an expression mentions (BOUND included), each once in first-seen order;
// nothing when it holds EXISTS or calls BNODE, RAND, NOW, UUID or STRUUID (their value is
// not a function of the row).
std::optional<std::vector<std::string>> expression_variables(const sparql::Expression& e);

// A literal constant, through unary plus and through unary minus over an xsd:integer or
// xsd:float literal (its lexical form negated); nothing otherwise.
std::optional<rdf::Term> fold_constant_expression(const sparql::Expression& e);

struct RangeComparison {
  std::string variable;
  rdf::Term constant;
  RangeOp op;
};

// For `?v op constant` or `constant op ?v` (mirrored) with op one of > >= < <=.
std::optional<RangeComparison> extract_range_condition(const sparql::Expression& e);

// Whether the condition is a text match (REGEX, STRSTARTS, STRENDS or CONTAINS), which most
// values fail.
bool is_text_match(const sparql::Expression& e);

}  // namespace quarn::engine::bindjoin
