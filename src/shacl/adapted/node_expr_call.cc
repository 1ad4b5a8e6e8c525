/*
 * Answers calls of SPARQL functions and operators inside node expressions. function_call_of
 * recognises a call by its predicate; eval_function_call then evaluates the arguments and settles
 * the functions that must see absent arguments or only test a term. Other names go to
 * eval_function_expr, which builds a SPARQL expression over variables, binds the argument terms to
 * them, runs the query evaluator and brings the answer back as a model id. An empty list stands
 * for "no value" along this path, while an error ends the evaluation.
 */
#include "shacl/adapted/node_expr_call.h"

#include <array>
#include <utility>
#include <variant>

#include "rdf/vocab.h"
#include "sparql/algebra/expression.h"
#include "shacl/adapted/model_paths.h"
#include "sparql/eval/config.h"
#include "sparql/eval/evaluator.h"
#include "sparql/eval/operators_on_terms.h"
#include "util/debug_string.h"
#include "util/hash_tables.h"

namespace quarn::shacl::adapted {
namespace {

// Blank nodes that the evaluator makes (BNODE) are interned under a scope of their own, so
// they never stand for a blank node of the graphs (scope 0).
constexpr std::uint32_t EVALUATOR_BLANK_SCOPE = 1;

// The names are matched exactly, case included, and each operator takes two arguments.
constexpr std::array<std::pair<std::string_view, sparql::BinaryOp>, 12> OPERATORS{{
    {"plus", sparql::BinaryOp::Add},
    {"subtract", sparql::BinaryOp::Subtract},
    {"multiply", sparql::BinaryOp::Multiply},
    {"divide", sparql::BinaryOp::Divide},
    {"equals", sparql::BinaryOp::Equal},
    {"not-equals", sparql::BinaryOp::NotEqual},
    {"less-than", sparql::BinaryOp::Less},
    {"greater-than", sparql::BinaryOp::Greater},
    {"less-than-or-equal", sparql::BinaryOp::LessOrEqual},
    {"greater-than-or-equal", sparql::BinaryOp::GreaterOrEqual},
    {"logical-and", sparql::BinaryOp::And},
    {"logical-or", sparql::BinaryOp::Or},
}};

constexpr std::array<std::pair<std::string_view, sparql::UnaryOp>, 3> UNARY_OPERATORS{{
    {"unary-plus", sparql::UnaryOp::Plus},
    {"unary-minus", sparql::UnaryOp::Minus},
    {"logical-not", sparql::UnaryOp::Not},
}};

// Local names that differ from the keyword of the built-in they call.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> RENAMED{{
    {"iri", "IRI"},
    {"isTriple", "isTRIPLE"},
    {"isNumeric", "isNUMERIC"},
    {"encode", "ENCODE_FOR_URI"},
}};

// Calls whose xsd:decimal answer is written with a decimal point.
constexpr std::array<std::string_view, 10> DECIMAL_POINT_CALLS{
    "abs", "ceil", "floor", "round", "plus", "subtract", "multiply", "divide", "unary-plus",
    "unary-minus"};

EngineError arity_error(std::string_view local_name, std::size_t count) {
  return EngineError::invalid("sparql:" + std::string(local_name) + " was given " +
                              std::to_string(count) + " arguments");
}

// The pointer leads into the table itself, so the table has to outlive it, as the constants above
// do; null means that no entry has the name.
template <class Table>
auto find_in(const Table& table, std::string_view name) -> const typename Table::value_type* {
  for (const auto& entry : table) {
    if (entry.first == name) return &entry;
  }
  return nullptr;
}

// The variable names have to match the ones eval_function_expr binds, or the arguments would be
// unbound when the expression runs.
sparql::Expression argument(std::size_t i) {
  return sparql::Expression{sparql::Variable{"a" + std::to_string(i)}};
}

// A term of the evaluator's answer as a model id: terms the model holds keep their id (blank
// nodes of the graphs come back under their exported labels).
EngineResultOf<LocalTermId> import_term(TermTable& terms, const rdf::Term& term) {
  if (auto found = terms.find_term(term)) return *found;
  switch (term.type()) {
    case rdf::TermType::BlankNode: return terms.intern_blank(EVALUATOR_BLANK_SCOPE, term.value());
    case rdf::TermType::Triple: {
      const rdf::Triple& t = term.triple();
      // The parts are imported one by one, so that a graph blank node inside a triple term the
      // model does not hold keeps its own id instead of becoming a new blank node in the
      // evaluator's scope.
      auto s = import_term(terms, t.subject);
      if (!s) return s;
      auto p = terms.intern_iri(t.predicate.value());
      if (!p) return p;
      auto o = import_term(terms, t.object);
      if (!o) return o;
      return terms.intern_triple(*s, *p, *o);
    }
    default: return terms.intern_term(term, EVALUATOR_BLANK_SCOPE);
  }
}

// sameValue of SPARQL 1.2, which the query language has no keyword for: answered by the
// evaluator's own definition.
EngineResultOf<NodeList> same_value(std::span<const std::optional<LocalTermId>> arguments,
                                    TermTable& terms) {
  // The arguments are dereferenced below without a test, which relies on eval_function_expr having
  // returned already when one is absent.
  if (arguments.size() != 2) return std::unexpected(arity_error("sameValue", arguments.size()));
  auto same = sparql::same_value(terms.to_rdf_term(*arguments[0]), terms.to_rdf_term(*arguments[1]));
  // No answer from the comparison becomes the empty list, not false.
  if (!same) return NodeList{};
  auto made = boolean_literal(terms, *same);
  if (!made) return std::unexpected(made.error());
  return NodeList{*made};
}

// The SPARQL expression of a call over `count` arguments, the variables a0, a1, ... in order.
EngineResultOf<sparql::Expression> call_expression(std::string_view local_name, std::size_t count) {
  using sparql::Expression;
  // Operators are looked up before built-ins. Argument counts are checked here, so a wrong count
  // is reported under the name used in the shapes graph and not as a failure of the evaluator.
  if (auto op = find_in(OPERATORS, local_name)) {
    if (count != 2) return std::unexpected(arity_error(local_name, count));
    return Expression{sparql::BinaryExpression{op->second, argument(0), argument(1)}};
  }
  if (auto op = find_in(UNARY_OPERATORS, local_name)) {
    if (count != 1) return std::unexpected(arity_error(local_name, count));
    return Expression{sparql::UnaryExpression{op->second, argument(0)}};
  }
  // No name: the argument in parentheses.
  if (local_name.empty()) {
    if (count != 1) return std::unexpected(arity_error(local_name, count));
    return argument(0);
  }
  std::vector<Expression> arguments;
  for (std::size_t i = 0; i < count; ++i) arguments.push_back(argument(i));
  std::string_view keyword = local_name;
  // Replaces only the keyword used for the lookup; error messages keep the name as it was written.
  if (auto renamed = find_in(RENAMED, local_name)) keyword = renamed->second;
  if (const sparql::BuiltInArity* builtin = sparql::find_builtin(keyword)) {
    if (count < builtin->min_args || count > builtin->max_args) {
      return std::unexpected(arity_error(local_name, count));
    }
    return Expression{sparql::BuiltInCall{builtin->function, std::move(arguments)}};
  }
  auto upper = std::string(keyword);
  // Converts ASCII letters only, independent of the locale, so "if" and "If" both match IF.
  for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  if (upper == "IF") {
    if (count != 3) return std::unexpected(arity_error(local_name, count));
    return Expression{sparql::IfExpression{std::move(arguments[0]), std::move(arguments[1]),
                                           std::move(arguments[2])}};
  }
  if (upper == "COALESCE") return Expression{sparql::CoalesceExpression{std::move(arguments)}};
  return std::unexpected(EngineError{EngineError::Kind::Sparql,
                                     "sparql:" + util::debug_string(local_name) +
                                         " names no SPARQL function or operator"});
}

}  // namespace

// The first triple whose predicate lies in the SPARQL namespace makes the call, and its object is
// the argument list. A predicate equal to the bare namespace leaves an empty local name, which
// call_expression takes as parentheses around one argument.
std::optional<SparqlCall> function_call_of(const ModelGraph& shapes_graph, const TermTable& terms,
                                           LocalTermId expression) {
  for (const TripleIds& t : shapes_graph.with_subject(expression)) {
    if (!terms.is_iri(t.p)) continue;
    auto iri = terms.text(t.p);
    if (iri && iri->starts_with(SPARQL_NAMESPACE)) {
      return SparqlCall{std::string(iri->substr(SPARQL_NAMESPACE.size())), t.o};
    }
  }
  return std::nullopt;
}

EngineResultOf<NodeList> eval_function_expr(std::string_view local_name,
                                            std::span<const std::optional<LocalTermId>> arguments,
                                            TermTable& terms, const EngineVocab& vocab) {
  // An absent argument makes the whole call yield nothing, ahead of any check of the name or the
  // argument count. The dereferences further down depend on this loop.
  for (const auto& a : arguments) {
    if (!a) return NodeList{};
  }
  if (local_name == "sameValue") return same_value(arguments, terms);
  auto expression = call_expression(local_name, arguments.size());
  if (!expression) return std::unexpected(expression.error());
  // No extension functions are registered: only the language's own functions are reachable.
  sparql::EvaluatorConfig config;
  // An expression that cannot be prepared is an error of the shapes graph's call, so it is passed
  // on with the evaluator's own message.
  auto prepared = sparql::StandaloneExpression::prepare(*expression, config);
  if (!prepared) return std::unexpected(EngineError{EngineError::Kind::Sparql, prepared.error().message});
  util::HashMap<std::string, rdf::Term> bindings;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    bindings.emplace("a" + std::to_string(i), terms.to_rdf_term(*arguments[i]));
  }
  auto value = prepared->evaluate(bindings);
  if (!value) return std::unexpected(EngineError{EngineError::Kind::Sparql, value.error().message});
  // The evaluation itself succeeded but produced no value, which gives the empty list; a failure
  // of the evaluator was returned as an error just above.
  if (!*value) return NodeList{};
  auto id = import_term(terms, **value);
  if (!id) return std::unexpected(id.error());
  // Looked up by the name of the call, so a decimal from any other function keeps the text it came
  // with. Integer and double answers pass through unchanged, since decimal_point_literal tests the
  // datatype.
  if (std::find(DECIMAL_POINT_CALLS.begin(), DECIMAL_POINT_CALLS.end(), local_name) !=
      DECIMAL_POINT_CALLS.end()) {
    id = decimal_point_literal(terms, *id, vocab.xsd_decimal);
    if (!id) return std::unexpected(id.error());
  }
  return NodeList{*id};
}

EngineResultOf<NodeList> eval_function_call(const SparqlCall& call, LocalTermId focus,
                                            const NodeExprContext& context, TermTable& terms,
                                            std::uint32_t depth) {
  auto members = list_members(context.shapes_graph, call.arguments, context.vocab);
  if (!members) return std::unexpected(EngineError::invalid("a sparql: call needs a list of arguments"));
  std::vector<std::optional<LocalTermId>> arguments;
  for (LocalTermId member : *members) {
    // Each argument is an expression evaluated for the same focus node, and only its first value
    // is passed on. All arguments are evaluated before the function is chosen, so an error in one
    // fails the call even for coalesce, which might not have needed it.
    auto values = eval_node_expr(member, focus, context, terms, depth + 1);
    if (!values) return std::unexpected(values.error());
    arguments.push_back(values->empty() ? std::nullopt : std::optional(values->front()));
  }
  auto boolean = [&](bool value) -> EngineResultOf<NodeList> {
    auto made = boolean_literal(terms, value);
    if (!made) return std::unexpected(made.error());
    return NodeList{*made};
  };
  const std::string& name = call.local_name;
  bool first = !arguments.empty() && arguments[0].has_value();
  // bound and coalesce are answered here because eval_function_expr returns nothing as soon as one
  // argument is absent, and absence is just what these two deal with. For coalesce with arguments
  // (absent, b, c) the answer is b.
  if (name == "bound") return boolean(first);
  if (name == "coalesce") {
    for (const auto& a : arguments) {
      if (a) return NodeList{*a};
    }
    return NodeList{};
  }
  // Tests of the first argument; no argument, or an absent one, gives the empty list.
  const std::pair<std::string_view, bool (*)(const TermTable&, LocalTermId)> tests[] = {
      {"isIRI", [](const TermTable& t, LocalTermId n) { return t.is_iri(n); }},
      {"isURI", [](const TermTable& t, LocalTermId n) { return t.is_iri(n); }},
      {"isBlank", [](const TermTable& t, LocalTermId n) { return t.is_blank(n); }},
      {"isLiteral", [](const TermTable& t, LocalTermId n) { return t.is_literal(n); }},
      {"hasLangdir",
       [](const TermTable& t, LocalTermId n) { return t.is_literal(n) && t.record(n).direction != 2; }},
      {"hasLang", [](const TermTable& t, LocalTermId n) { return t.language_of(n).has_value(); }},
  };
  // Answered from the term table without preparing a SPARQL expression. Arguments after the first
  // do not affect the result.
  for (const auto& [test_name, test] : tests) {
    if (name != test_name) continue;
    if (!first) return NodeList{};
    return boolean(test(terms, *arguments[0]));
  }
  return eval_function_expr(name, arguments, terms, context.vocab);
}

// Gives a decimal without a point its ".0" under a new id: "12" becomes "12.0" and "-3" becomes
// "-3.0", while "1.5" keeps its id. Nodes that are not literals of the given datatype come back as
// they are.
EngineResultOf<LocalTermId> decimal_point_literal(TermTable& terms, LocalTermId node,
                                                  LocalTermId datatype) {
  if (!terms.is_literal(node) || terms.record(node).datatype != datatype) return node;
  std::string lexical(*terms.text(node));
  if (lexical.find('.') != std::string::npos) return node;
  lexical += ".0";
  return terms.intern_literal(lexical, "", rdf::Direction::None, rdf::ns::XSD_DECIMAL);
}

}  // namespace quarn::shacl::adapted
