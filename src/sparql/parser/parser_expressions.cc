// Expressions: operators by precedence, built-in calls, function calls, aggregates and
// triple-term expressions.
#include <array>
#include <cctype>

#include "rdf/vocab.h"
#include "sparql/parser/parser.h"

namespace quarn::sparql::parser {
namespace {

Expression binary(BinaryOp op, Expression left, Expression right) {
  return Expression{BinaryExpression{op, std::move(left), std::move(right)}};
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The entry for a complete expression. Brackets and arguments come back through here, so this
// guard counts their nesting. Precedence comes from the call order below it: || calls &&, which
// calls comparison, then sums, products and unary operators, so the later ones bind tighter.
Expression Parser::parse_expression() {
  DepthGuard guard(*this);
  return parse_or();
}

// Builds a left-deep tree: "a || b || c" becomes Or(Or(a, b), c). The loop avoids recursion, and
// the chain guard counts one link per operator.
Expression Parser::parse_or() {
  Expression left = parse_and();
  ChainGuard chain(*this);
  while (accept_punct("||")) {
    chain.link();
    Expression right = parse_and();
    left = binary(BinaryOp::Or, std::move(left), std::move(right));
  }
  return left;
}

Expression Parser::parse_and() {
  Expression left = parse_relational();
  ChainGuard chain(*this);
  while (accept_punct("&&")) {
    chain.link();
    Expression right = parse_relational();
    left = binary(BinaryOp::And, std::move(left), std::move(right));
  }
  return left;
}

// Takes at most one comparison, so in "a = b = c" the second "=" is left for the caller. Since
// tokens match as a whole, the order of the table does not matter: "<" cannot take half of "<=".
Expression Parser::parse_relational() {
  Expression left = parse_additive();
  static constexpr std::pair<std::string_view, BinaryOp> ops[] = {
      {"=", BinaryOp::Equal},        {"!=", BinaryOp::NotEqual},
      {"<", BinaryOp::Less},         {">", BinaryOp::Greater},
      {"<=", BinaryOp::LessOrEqual}, {">=", BinaryOp::GreaterOrEqual}};
  for (const auto& [text, op] : ops) {
    if (accept_punct(text)) return binary(op, std::move(left), parse_additive());
  }
  if (accept_word("IN")) {
    return Expression{InExpression{std::move(left), parse_expression_list()}};
  }
  // Both words are checked before either is consumed, so a NOT without IN stays in place. "x NOT
  // IN (1, 2)" becomes Not(In(x, [1, 2])).
  if (at_word("NOT") && peek_token().kind == TokenKind::Word &&
      upper(peek_token().text) == "IN") {
    advance();
    advance();
    Expression in{InExpression{std::move(left), parse_expression_list()}};
    return Expression{UnaryExpression{UnaryOp::Not, std::move(in)}};
  }
  return left;
}

Expression Parser::parse_additive() {
  Expression left = parse_multiplicative();
  ChainGuard chain(*this);
  while (true) {
    if (accept_punct("+")) {
      left = binary(BinaryOp::Add, std::move(left), parse_multiplicative());
    } else if (accept_punct("-")) {
      left = binary(BinaryOp::Subtract, std::move(left), parse_multiplicative());
    } else if ((current_.kind == TokenKind::Integer || current_.kind == TokenKind::Decimal ||
                current_.kind == TokenKind::Double) &&
               (current_.text[0] == '+' || current_.text[0] == '-')) {
      // "?a -1": a signed number right after an operand is the operator and the number.
      BinaryOp op = current_.text[0] == '+' ? BinaryOp::Add : BinaryOp::Subtract;
      // The sign has become the operator, so it is cut from the token before the literal is built;
      // otherwise "?a -1" would subtract minus one.
      current_.text.erase(0, 1);
      Expression right{parse_numeric_literal()};
      // Products bind tighter than the split-off sign, so they are gathered here first: "?a -1*2"
      // starts with right = 1, makes it 1*2, and ends as ?a - (1*2). The outer loop has no case
      // for "*" or "/", so without this loop the expression would stop after the 1.
      while (true) {
        // Runs on the pass that leaves the loop as well, so a signed operand costs one link here
        // even with no product, plus the one at the end of the outer loop.
        chain.link();
        if (accept_punct("*")) {
          right = binary(BinaryOp::Multiply, std::move(right), parse_unary());
        } else if (accept_punct("/")) {
          right = binary(BinaryOp::Divide, std::move(right), parse_unary());
        } else {
          break;
        }
      }
      left = binary(op, std::move(left), std::move(right));
    } else {
      break;
    }
    chain.link();
  }
  return left;
}

// Left-associative like the sums: "a / b * c" becomes Multiply(Divide(a, b), c).
Expression Parser::parse_multiplicative() {
  Expression left = parse_unary();
  ChainGuard chain(*this);
  while (true) {
    if (accept_punct("*")) {
      left = binary(BinaryOp::Multiply, std::move(left), parse_unary());
    } else if (accept_punct("/")) {
      left = binary(BinaryOp::Divide, std::move(left), parse_unary());
    } else {
      break;
    }
    chain.link();
  }
  return left;
}

Expression Parser::parse_unary() {
  if (accept_punct("!")) {
    // A run of "!" recurses straight into this method without passing parse_expression, so it
    // needs a guard of its own.
    DepthGuard guard(*this);
    return Expression{UnaryExpression{UnaryOp::Not, parse_unary()}};
  }
  // A sign applies to a primary, not to another unary expression, so no recursion starts here and
  // no guard is taken.
  if (accept_punct("+")) return Expression{UnaryExpression{UnaryOp::Plus, parse_primary()}};
  if (accept_punct("-")) return Expression{UnaryExpression{UnaryOp::Minus, parse_primary()}};
  return parse_primary();
}

Expression Parser::parse_bracketted() {
  expect_punct("(");
  Expression e = parse_expression();
  expect_punct(")");
  return e;
}

// The narrower form used by FILTER: a bare variable or literal is refused, and needs brackets
// around it.
Expression Parser::parse_constraint() {
  if (at_punct("(")) return parse_bracketted();
  if (at_iri()) return parse_iri_or_function();
  if (current_.kind == TokenKind::Word) return parse_builtin_or_word();
  unexpected("a bracketed expression or a function call");
}

// The word test comes last because true and false are words too and must become literals before
// the built-in lookup sees them.
Expression Parser::parse_primary() {
  if (at_punct("(")) return parse_bracketted();
  if (at_punct("<<(")) return parse_expr_triple_term();
  if (current_.kind == TokenKind::Var) return Expression{parse_var()};
  if (at_iri()) return parse_iri_or_function();
  if (at_word("true") || at_word("false") || current_.kind == TokenKind::String ||
      current_.kind == TokenKind::Integer || current_.kind == TokenKind::Decimal ||
      current_.kind == TokenKind::Double)
    return Expression{parse_literal()};
  if (current_.kind == TokenKind::Word) return parse_builtin_or_word();
  unexpected("an expression");
}

Expression Parser::parse_expr_triple_term() {
  // <<( s p o )>> in an expression is the TRIPLE function over its parts.
  DepthGuard guard(*this);
  expect_punct("<<(");
  std::vector<Expression> args;
  if (current_.kind == TokenKind::Var) {
    args.push_back(Expression{parse_var()});
  } else {
    args.push_back(Expression{rdf::Term::iri(parse_iri())});
  }
  if (current_.kind == TokenKind::Var) {
    args.push_back(Expression{parse_var()});
  } else {
    args.push_back(Expression{rdf::Term::iri(parse_verb_iri_or_a())});
  }
  // The object is the one position that also takes a literal or a nested triple term; a nested one
  // becomes a TRIPLE call inside this call's arguments.
  if (current_.kind == TokenKind::Var) {
    args.push_back(Expression{parse_var()});
  } else if (at_punct("<<(")) {
    args.push_back(parse_expr_triple_term());
  } else if (at_iri()) {
    args.push_back(Expression{rdf::Term::iri(parse_iri())});
  } else if (at_literal()) {
    args.push_back(Expression{parse_literal()});
  } else {
    unexpected("an IRI, a literal, a variable or a triple term");
  }
  expect_punct(")>>");
  return Expression{BuiltInCall{BuiltIn::Triple, std::move(args)}};
}

// An empty list arrives as the single token "()", so it is tested before "(". Once a "(" is read,
// at least one expression must follow.
std::vector<Expression> Parser::parse_expression_list() {
  std::vector<Expression> list;
  if (accept_punct("()")) return list;
  expect_punct("(");
  list.push_back(parse_expression());
  while (accept_punct(",")) list.push_back(parse_expression());
  expect_punct(")");
  return list;
}

// The opening bracket's offset is saved first, because by the time the count is known the list has
// been consumed. Both limits are inclusive.
std::vector<Expression> Parser::parse_arguments(std::size_t min, std::size_t max) {
  std::size_t at = current_.offset;
  std::vector<Expression> args = parse_expression_list();
  if (args.size() < min || args.size() > max) {
    fail_at(at, "wrong number of arguments");
  }
  return args;
}

// What follows the IRI decides: with an argument list it is a function call, without one it is a
// constant.
Expression Parser::parse_iri_or_function() {
  std::string iri = parse_iri();
  if (!at_punct("(") && !at_punct("()")) return Expression{rdf::Term::iri(std::move(iri))};
  std::vector<Expression> args;
  if (!accept_punct("()")) {
    expect_punct("(");
    if (at_word("DISTINCT")) fail("DISTINCT is allowed only in aggregates");
    args.push_back(parse_expression());
    while (accept_punct(",")) args.push_back(parse_expression());
    expect_punct(")");
  }
  return Expression{FunctionCall{std::move(iri), std::move(args)}};
}

// Compares the name in upper case, so keywords match in any case. Forms with their own syntax or
// expression type are handled first; the remaining names go to the built-in table, which supplies
// the argument limits.
Expression Parser::parse_builtin_or_word() {
  std::string name = upper(current_.text);
  std::size_t at = current_.offset;
  if (name == "COUNT" || name == "SUM" || name == "MIN" || name == "MAX" || name == "AVG" ||
      name == "SAMPLE" || name == "GROUP_CONCAT") {
    if (!aggregates_) fail_at(at, "an aggregate is not allowed here");
    advance();
    return parse_aggregate(name);
  }
  if (name == "NOT") {
    advance();
    expect_word("EXISTS");
    // The group parser clears the aggregate list while it reads the pattern, so an aggregate
    // written directly in an EXISTS pattern is rejected even inside HAVING.
    return Expression{UnaryExpression{
        UnaryOp::Not, Expression{ExistsExpression{parse_group_graph_pattern()}}}};
  }
  if (name == "EXISTS") {
    advance();
    return Expression{ExistsExpression{parse_group_graph_pattern()}};
  }
  if (name == "BOUND") {
    advance();
    expect_punct("(");
    Variable v = parse_var();
    expect_punct(")");
    return Expression{BoundExpression{std::move(v)}};
  }
  if (name == "IF") {
    advance();
    std::vector<Expression> args = parse_arguments(3, 3);
    return Expression{IfExpression{std::move(args[0]), std::move(args[1]), std::move(args[2])}};
  }
  if (name == "COALESCE") {
    advance();
    return Expression{CoalesceExpression{parse_expression_list()}};
  }
  const BuiltInArity* spec = find_builtin(name);
  // Checked before advancing, since the message quotes the name as written and that is still in
  // the current token.
  if (!spec) fail_at(at, "unknown function " + current_.text);
  advance();
  if (spec->max_args == 0) {
    if (!accept_punct("()")) unexpected("\"()\"");
    return Expression{BuiltInCall{spec->function, {}}};
  }
  return Expression{BuiltInCall{spec->function, parse_arguments(spec->min_args, spec->max_args)}};
}

// Records the aggregate in the list of the SELECT being read and returns a variable in its place,
// so the surrounding expression holds no aggregate. The caller has checked that aggregates_ is not
// null, passes the name in upper case and has consumed it.
Expression Parser::parse_aggregate(std::string_view name) {
  AggregateBinding binding;
  static constexpr std::pair<std::string_view, AggregateFunction> functions[] = {
      {"COUNT", AggregateFunction::Count}, {"SUM", AggregateFunction::Sum},
      {"MIN", AggregateFunction::Min},     {"MAX", AggregateFunction::Max},
      {"AVG", AggregateFunction::Avg},     {"SAMPLE", AggregateFunction::Sample},
      {"GROUP_CONCAT", AggregateFunction::GroupConcat}};
  for (const auto& [text, function] : functions)
    if (text == name) binding.function = function;
  expect_punct("(");
  binding.distinct = accept_word("DISTINCT");
  // DISTINCT is read before the star, so COUNT(DISTINCT *) is accepted as well, with the argument
  // left unset.
  if (binding.function == AggregateFunction::Count && accept_punct("*")) {
    // COUNT(*): no argument.
  } else {
    binding.argument = parse_expression();
  }
  if (binding.function == AggregateFunction::GroupConcat && accept_punct(";")) {
    expect_word("SEPARATOR");
    expect_punct("=");
    if (current_.kind != TokenKind::String) unexpected("a separator string");
    binding.separator = current_.text;
    advance();
  }
  expect_punct(")");
  // Each aggregate gets its own generated variable; an aggregate inside this one was
  // registered first and appears in the argument as its variable.
  binding.variable = Variable{std::string(1, GENERATED_VARIABLE_MARK) + "agg" +
                              std::to_string(aggregate_counter_++)};
  // Copied before the binding is moved into the list. For MAX(COUNT(?x)) the inner call has
  // already taken number 0 and been pushed, so the outer one gets number 1 and has the inner
  // variable as its argument.
  Variable v = binding.variable;
  aggregates_->push_back(std::move(binding));
  return Expression{std::move(v)};
}

}  // namespace quarn::sparql::parser
