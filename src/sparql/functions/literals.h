#pragma once
// Helpers shared by the built-in functions: classifying literals and building results that
// keep the language tag (and base direction) of an argument.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rdf/term.h"

namespace quarn::sparql::functions {

// The longest text (a literal's lexical form, an IRI) that a function or an aggregate may
// compute: a longer result is an expression error, so that a chain of string functions (a
// CONCAT that doubles its argument again and again) cannot exhaust the host's memory.
inline constexpr std::size_t STRING_LIMIT = std::size_t{16} << 20;

// Whether a computed term's text stays within STRING_LIMIT.
bool within_string_limit(const rdf::Term& t);

// A built-in's result: nothing is an expression error.
using FunctionResult = std::optional<rdf::Term>;
// The result of a built-in that tests something (the evaluator turns it into a shared
// xsd:boolean term without building one per call).
using BoolResult = std::optional<bool>;

// A simple literal, an xsd:string literal or a language-tagged literal (with or without a
// base direction): the arguments the string functions accept.
bool is_string_literal(const rdf::Term& t);

// Two string-literal arguments are compatible when both are simple, both carry the same
// language tag and direction, or only the first carries a tag.
bool compatible_arguments(const rdf::Term& a, const rdf::Term& b);

// A literal with the given text and the language tag and direction of `like` (a simple
// literal when `like` has none).
rdf::Term literal_like(std::string text, const rdf::Term& like);

rdf::Term boolean_literal(bool value);
rdf::Term integer_literal(long long value);

// True for xsd:integer, xsd:decimal, xsd:float, xsd:double and the types derived from
// xsd:integer.
bool is_numeric_datatype(std::string_view datatype);

}  // namespace quarn::sparql::functions
