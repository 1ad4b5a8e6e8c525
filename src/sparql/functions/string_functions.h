#pragma once
// The string built-ins over RDF terms. Each returns nothing (an expression error) when an
// argument has the wrong kind or the arguments are not compatible.
#include <optional>
#include <span>

#include "sparql/functions/literals.h"

namespace quarn::sparql::functions {

FunctionResult str(const rdf::Term& t);
FunctionResult lang(const rdf::Term& t);
FunctionResult langdir(const rdf::Term& t);
BoolResult has_lang(const rdf::Term& t);
BoolResult has_langdir(const rdf::Term& t);
BoolResult lang_matches(const rdf::Term& tag, const rdf::Term& range);
FunctionResult datatype(const rdf::Term& t);
FunctionResult strlen(const rdf::Term& t);
// Code-point substring with the rounding of XPath fn:substring (start counts from 1).
FunctionResult substr(const rdf::Term& t, double start, std::optional<double> length);
FunctionResult ucase(const rdf::Term& t);
FunctionResult lcase(const rdf::Term& t);
BoolResult strstarts(const rdf::Term& a, const rdf::Term& b);
BoolResult strends(const rdf::Term& a, const rdf::Term& b);
BoolResult contains(const rdf::Term& a, const rdf::Term& b);
FunctionResult strbefore(const rdf::Term& a, const rdf::Term& b);
FunctionResult strafter(const rdf::Term& a, const rdf::Term& b);
FunctionResult encode_for_uri(const rdf::Term& t);
FunctionResult concat(std::span<const rdf::Term* const> args);
FunctionResult strdt(const rdf::Term& lexical, const rdf::Term& datatype);
// The tag of STRLANG and STRLANGDIR is lower-cased, as a tag is wherever a literal is read.
FunctionResult strlang(const rdf::Term& lexical, const rdf::Term& tag);
FunctionResult strlangdir(const rdf::Term& lexical, const rdf::Term& tag, const rdf::Term& dir);

}  // namespace quarn::sparql::functions
