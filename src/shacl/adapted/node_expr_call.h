#pragma once
// Calls of SPARQL functions and operators inside node expressions: a blank node whose
// predicate is in the sparql: namespace, with an RDF list of argument expressions. A few
// functions are answered here; every other call is built as an expression of the SPARQL
// algebra whose arguments are pre-bound variables, and evaluated by the SPARQL evaluator on
// its own (no dataset, no extension functions). No query text is ever written, so no value
// of the data can change what is evaluated.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shacl/adapted/node_expr.h"

namespace quarn::shacl::adapted {

inline constexpr std::string_view SPARQL_NAMESPACE = "http://www.w3.org/ns/sparql#";

struct SparqlCall {
  std::string local_name;  // the predicate's text after the namespace, possibly empty
  LocalTermId arguments;   // the list of argument expressions
};

// The first triple of `expression` (in predicate, object order) whose predicate is an IRI in
// the sparql: namespace, or nothing.
std::optional<SparqlCall> function_call_of(const ModelGraph& shapes_graph, const TermTable& terms,
                                           LocalTermId expression);

// Evaluates the arguments (each gives its first node, or is absent) and then the call.
EngineResultOf<NodeList> eval_function_call(const SparqlCall& call, LocalTermId focus,
                                            const NodeExprContext& context, TermTable& terms,
                                            std::uint32_t depth);

// A call of a function that is not answered directly: the empty list when an argument is
// absent or the SPARQL evaluation of the call fails (a type error, a division by zero).
EngineResultOf<NodeList> eval_function_expr(std::string_view local_name,
                                            std::span<const std::optional<LocalTermId>> arguments,
                                            TermTable& terms, const EngineVocab& vocab);

// `node` itself, or, when it is a literal of `datatype` whose lexical form has no ".", the
// xsd:decimal literal with ".0" appended.
EngineResultOf<LocalTermId> decimal_point_literal(TermTable& terms, LocalTermId node,
                                                  LocalTermId datatype);

}  // namespace quarn::shacl::adapted
