#pragma once
// Expressions of the algebra. Aggregates never appear here: the translation replaces each
// one by the variable that its grouping binds (see GroupPattern), so an aggregate written
// inside another one shows up as that variable inside the outer aggregate's argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rdf/term.h"
#include "sparql/algebra/box.h"
#include "sparql/algebra/variable.h"

namespace quarn::sparql {

struct GraphPattern;
struct Expression;

enum class BinaryOp : std::uint8_t {
  Or,
  And,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessOrEqual,
  GreaterOrEqual,
  Add,
  Subtract,
  Multiply,
  Divide,
};

enum class UnaryOp : std::uint8_t { Not, Plus, Minus };

// The built-in functions of the language (aggregates, BOUND, IF, COALESCE, EXISTS and IN
// have their own expression kinds).
enum class BuiltIn : std::uint8_t {
  Str, Lang, LangMatches, LangDir, Datatype, Iri, Bnode, Rand, Abs, Ceil, Floor, Round,
  Concat, SubStr, StrLen, Replace, UCase, LCase, EncodeForUri, Contains, StrStarts, StrEnds,
  StrBefore, StrAfter, Year, Month, Day, Hours, Minutes, Seconds, Timezone, Tz, Now, Uuid,
  StrUuid, Md5, Sha1, Sha256, Sha384, Sha512, StrLang, StrLangDir, StrDt, SameTerm, IsIri,
  IsBlank, IsLiteral, IsNumeric, HasLang, HasLangDir, Regex, IsTriple, Triple, Subject,
  Predicate, Object,
};

// The keyword of a built-in as the query language writes it ("STRLEN", "sameTerm", ...).
std::string_view builtin_name(BuiltIn f);

// How many arguments a built-in takes.
inline constexpr std::size_t ANY_ARGUMENTS = static_cast<std::size_t>(-1);
struct BuiltInArity {
  BuiltIn function;
  std::size_t min_args;
  std::size_t max_args;  // ANY_ARGUMENTS: an expression list
};

// The built-in of a keyword, compared ignoring ASCII case as the query language does (URI
// and isURI are the older names of IRI and isIRI); nothing for a word that names none.
const BuiltInArity* find_builtin(std::string_view keyword);

struct BinaryExpression {
  BinaryOp op;
  Box<Expression> left;
  Box<Expression> right;
};

struct UnaryExpression {
  UnaryOp op;
  Box<Expression> operand;
};

// left IN (list); NOT IN is Not over In.
struct InExpression {
  Box<Expression> left;
  std::vector<Expression> list;
};

struct BoundExpression {
  Variable variable;
};

struct IfExpression {
  Box<Expression> condition;
  Box<Expression> then_branch;
  Box<Expression> else_branch;
};

struct CoalesceExpression {
  std::vector<Expression> arguments;
};

// EXISTS { pattern }; NOT EXISTS is Not over Exists.
struct ExistsExpression {
  Box<GraphPattern> pattern;
};

struct BuiltInCall {
  BuiltIn function;
  std::vector<Expression> arguments;
};

// A call of a function named by an IRI (casts such as xsd:integer(...) included).
struct FunctionCall {
  std::string iri;
  std::vector<Expression> arguments;
};

struct Expression {
  // rdf::Term: a constant (IRI or literal).
  std::variant<Variable, rdf::Term, BinaryExpression, UnaryExpression, InExpression,
               BoundExpression, IfExpression, CoalesceExpression, ExistsExpression,
               BuiltInCall, FunctionCall>
      node;
};

}  // namespace quarn::sparql
