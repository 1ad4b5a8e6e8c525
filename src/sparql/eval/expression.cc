/*
 * Turns a parsed expression into a tree of ExprNode once, then walks that tree for each solution
 * row. compile resolves variables to slots, computes constants and looks functions up, so the walk
 * needs neither the variable table nor the configuration. Evaluator has two mutually recursive
 * entries, eval for values and ebv for truth values. Both report a Fault: an expression error,
 * which operators such as || or COALESCE can absorb, or a fatal failure, which they must pass on.
 * settle maps that outcome to the public result. The tree is const once prepared; state that
 * changes during evaluation lives in the EvalContext.
 */
#include "sparql/eval/expression.h"

#include <vector>

#include "rdf/vocab.h"
#include "sparql/algebra/graph_pattern.h"
#include "sparql/eval/operators_on_terms.h"
#include "sparql/functions/digests.h"
#include "sparql/functions/regex.h"
#include "sparql/functions/string_functions.h"
#include "sparql/functions/term_functions.h"
#include "xsd/typed_value.h"
#include "sparql/functions/value_functions.h"
#include "util/error.h"
#include "xsd/float_format.h"

namespace quarn::sparql {

// One node type serves every kind of expression; kind decides which of the other fields carry
// meaning, and the rest keep their defaults.
struct ExprNode {
  enum class Kind : std::uint8_t {
    Variable, Constant, Binary, Not, Plus, Minus, In, Bound, If, Coalesce, Exists, BuiltIn,
    Custom, Cast, UnknownFunction,
  };
  Kind kind = Kind::Constant;
  BinaryOp op = BinaryOp::And;
  BuiltIn builtin = BuiltIn::Str;
  // Index into the row, meaningful only when has_slot is set. Without a slot the variable is not
  // in the table: reading it is an expression error and BOUND gives false.
  std::size_t slot = 0;
  bool has_slot = false;
  CachedTerm constant;
  // Operands by position, which the evaluator relies on: left then right for Binary, a single one
  // for Not, Plus, Minus and Cast, the left side followed by the list for In, and condition, then,
  // else for If.
  std::vector<ExprNode> args;
  CustomFunction custom;
  xsd::Datatype cast_to = xsd::Datatype::String;
  std::optional<Box<GraphPattern>> pattern;
};

namespace {

using Kind = ExprNode::Kind;

// An expression error (no fatal part) or a failure that ends the evaluation.
struct Fault {
  // Empty for an expression error; set for a failure that no operator may absorb.
  std::optional<EvalError> fatal;
};
using R = std::expected<Value, Fault>;
using B = std::expected<bool, Fault>;

// Converts to both R and B, so any evaluation method can return it as its expression error.
const std::unexpected<Fault> kError{Fault{}};

// Every computed string passes here (built-ins, casts and extension functions), so here a text
// past the limit becomes an expression error.
R from(functions::FunctionResult r) {
  if (!r || !functions::within_string_limit(*r)) return kError;
  return Value::own(std::move(*r));
}

// Shared by every evaluation: the typed value is filled in here, so it is never written
// later from several threads.
const CachedTerm& boolean_term(bool b) {
  // The typed value is passed in at construction, next to the term, and the static is initialised
  // once even when several threads arrive together.
  static const CachedTerm kTrue{functions::boolean_literal(true),
                                xsd::typed_value(functions::boolean_literal(true))};
  static const CachedTerm kFalse{functions::boolean_literal(false),
                                 xsd::typed_value(functions::boolean_literal(false))};
  return b ? kTrue : kFalse;
}

// Borrowing is fine here because the two terms are statics that outlive every evaluation.
Value boolean(bool b) { return Value::borrow(boolean_term(b)); }

// Wraps the outcome of a test function: nothing becomes an expression error, not false, so
// !isX(...) over a failed test is an error too.
R flag(functions::BoolResult b) {
  if (!b) return kError;
  return boolean(*b);
}

// Wraps an arithmetic result that is still a typed value, so nested arithmetic can go on from it
// through typed().
R typed(std::optional<xsd::Value> v) {
  if (!v) return kError;
  return Value::own(std::move(*v));
}

// binary and ebv both route by this test; the operators it leaves out, apart from And and Or, go
// to arithmetic.
bool is_comparison(BinaryOp op) {
  return op == BinaryOp::Equal || op == BinaryOp::NotEqual || op == BinaryOp::Less ||
         op == BinaryOp::Greater || op == BinaryOp::LessOrEqual || op == BinaryOp::GreaterOrEqual;
}

// ---- preparation --------------------------------------------------------------------------

std::expected<ExprNode, EvalError> compile(const Expression& e, const VariableTable& vars,
                                           const EvaluatorConfig& config, bool allow_exists);

// Keeps the order of the list, as arguments are later found by position. The first expression that
// fails to compile ends the whole preparation.
std::expected<std::vector<ExprNode>, EvalError> compile_all(const std::vector<Expression>& list,
                                                            const VariableTable& vars,
                                                            const EvaluatorConfig& config,
                                                            bool allow_exists) {
  std::vector<ExprNode> out;
  out.reserve(list.size());
  for (const Expression& e : list) {
    QUARN_TRY(ExprNode n, compile(e, vars, config, allow_exists));
    out.push_back(std::move(n));
  }
  return out;
}

// Recursive descent over the parsed expression, children before the parent is finished. It fails
// only for a refused EXISTS, at whatever depth that occurs, since allow_exists is handed down
// unchanged.
std::expected<ExprNode, EvalError> compile(const Expression& e, const VariableTable& vars,
                                           const EvaluatorConfig& config, bool allow_exists) {
  ExprNode n;
  auto sub = [&](const Expression& x) { return compile(x, vars, config, allow_exists); };
  if (auto* v = std::get_if<Variable>(&e.node)) {
    n.kind = Kind::Variable;
    // A name missing from the table is not a preparation error: the node stays without a slot and
    // behaves as an unbound variable.
    if (auto slot = vars.find(v->name)) {
      n.slot = *slot;
      n.has_slot = true;
    }
  } else if (auto* t = std::get_if<rdf::Term>(&e.node)) {
    n.kind = Kind::Constant;
    n.constant.term = *t;
    // Worked out now: a prepared expression may be shared by threads, which must not
    // fill it in lazily.
    n.constant.typed = xsd::typed_value(*t);
  } else if (auto* b = std::get_if<BinaryExpression>(&e.node)) {
    n.kind = Kind::Binary;
    n.op = b->op;
    QUARN_TRY(ExprNode l, sub(*b->left));
    QUARN_TRY(ExprNode r, sub(*b->right));
    n.args.push_back(std::move(l));
    n.args.push_back(std::move(r));
  } else if (auto* u = std::get_if<UnaryExpression>(&e.node)) {
    n.kind = u->op == UnaryOp::Not ? Kind::Not : u->op == UnaryOp::Plus ? Kind::Plus : Kind::Minus;
    QUARN_TRY(ExprNode x, sub(*u->operand));
    n.args.push_back(std::move(x));
  } else if (auto* in = std::get_if<InExpression>(&e.node)) {
    n.kind = Kind::In;
    QUARN_TRY(ExprNode l, sub(*in->left));
    // The left side must go in first: in() takes args[0] as the value to look for and starts the
    // list at 1. For ?x IN (1, 2) args holds three nodes.
    n.args.push_back(std::move(l));
    QUARN_TRY(auto rest, compile_all(in->list, vars, config, allow_exists));
    for (ExprNode& r : rest) n.args.push_back(std::move(r));
  } else if (auto* bound = std::get_if<BoundExpression>(&e.node)) {
    n.kind = Kind::Bound;
    // Stores the slot rather than compiling the variable as an operand, because evaluating an
    // unbound variable would be an error where BOUND has to answer false.
    if (auto slot = vars.find(bound->variable.name)) {
      n.slot = *slot;
      n.has_slot = true;
    }
  } else if (auto* i = std::get_if<IfExpression>(&e.node)) {
    n.kind = Kind::If;
    QUARN_TRY(ExprNode c, sub(*i->condition));
    QUARN_TRY(ExprNode a, sub(*i->then_branch));
    QUARN_TRY(ExprNode z, sub(*i->else_branch));
    n.args.push_back(std::move(c));
    n.args.push_back(std::move(a));
    n.args.push_back(std::move(z));
  } else if (auto* c = std::get_if<CoalesceExpression>(&e.node)) {
    n.kind = Kind::Coalesce;
    QUARN_TRY(n.args, compile_all(c->arguments, vars, config, allow_exists));
  } else if (auto* ex = std::get_if<ExistsExpression>(&e.node)) {
    if (!allow_exists) return std::unexpected(EvalError{"EXISTS needs a dataset to evaluate against"});
    n.kind = Kind::Exists;
    n.pattern = ex->pattern;
  } else if (auto* call = std::get_if<BuiltInCall>(&e.node)) {
    n.kind = Kind::BuiltIn;
    n.builtin = call->function;
    QUARN_TRY(n.args, compile_all(call->arguments, vars, config, allow_exists));
  } else if (auto* f = std::get_if<FunctionCall>(&e.node)) {
    // Arguments are compiled before the function is looked up, because the choice of a cast below
    // depends on how many there are.
    QUARN_TRY(n.args, compile_all(f->arguments, vars, config, allow_exists));
    // XSD constructor casts are built in; other IRIs name registered functions.
    if (auto dt = xsd::datatype_from_iri(f->iri); dt && n.args.size() == 1) {
      n.kind = Kind::Cast;
      n.cast_to = *dt;
    } else if (const CustomFunction* custom = config.find_function(f->iri)) {
      n.kind = Kind::Custom;
      // Copied into the node, so evaluation does not go back to the configuration.
      n.custom = *custom;
    } else {
      // Preparation still succeeds, so COALESCE(unknown(?x), 1) can skip the failed call and give
      // 1.
      n.kind = Kind::UnknownFunction;  // an expression error when called
    }
  }
  return n;
}

// ---- evaluation ---------------------------------------------------------------------------

struct Evaluator {
  EvalContext& ctx;
  // Indexed by the slots found during preparation, so it must be laid out by the same variable
  // table.
  const Row& row;

  // Gives the value of a node. For a logical operator, a comparison or a negation it goes through
  // ebv and wraps the bool as a term.
  R eval(const ExprNode& n);

  // Logical operators and comparisons give their truth value directly, without a term.
  B ebv(const ExprNode& n) {
    // And, Or, Not and comparisons must be settled here without calling eval on the same node,
    // since eval sends exactly these back to ebv and the two would otherwise recurse without end.
    if (n.kind == Kind::Binary && (n.op == BinaryOp::And || n.op == BinaryOp::Or)) return logical(n);
    if (n.kind == Kind::Not) {
      B b = ebv(n.args[0]);
      if (!b) return b;
      // Only a real truth value is negated; an error stays an error.
      return !*b;
    }
    if (n.kind == Kind::Binary && is_comparison(n.op)) {
      R a = eval(n.args[0]);
      if (!a) return std::unexpected(std::move(a.error()));
      R b = eval(n.args[1]);
      if (!b) return std::unexpected(std::move(b.error()));
      return compare(n.op, *a, *b);
    }
    // Everything else is evaluated to a value first. A value that has no effective boolean value
    // is an expression error, not false.
    R v = eval(n);
    if (!v) return std::unexpected(std::move(v.error()));
    auto b = effective_boolean_value(*v);
    if (!b) return kError;
    return *b;
  }

  // Fatal faults pass through; expression errors become nothing.
  template <class T>
  static bool fatal(const std::expected<T, Fault>& r) {
    return !r && r.error().fatal.has_value();
  }

  // || and &&: an error on one side is outweighed by a decisive value on the other.
  B logical(const ExprNode& n) {
    bool is_or = n.op == BinaryOp::Or;
    B l = ebv(n.args[0]);
    // Checked before the operand's value is considered, so a failed dataset read is never hidden
    // by a decisive right side.
    if (fatal(l)) return l;
    // The decisive value equals is_or: true for ||, false for &&. When the left side has it, the
    // right side is not evaluated at all.
    if (l && *l == is_or) return is_or;
    B r = ebv(n.args[1]);
    if (fatal(r)) return r;
    if (r && *r == is_or) return is_or;
    if (!l || !r) return kError;
    // Both sides are known and neither was decisive, so || has two false operands and gives false,
    // and && has two true ones and gives true.
    return !is_or;
  }

  B compare(BinaryOp op, const Value& a, const Value& b) {
    if (op == BinaryOp::Equal || op == BinaryOp::NotEqual) {
      auto eq = equal_values(a, b);
      if (!eq) return kError;
      // For != with unequal operands this is false == false, hence true. Operands whose equality
      // cannot be decided were an error above, so != does not turn them into true.
      return *eq == (op == BinaryOp::Equal);
    }
    auto c = compare_values(a, b);
    if (!c) return kError;
    switch (op) {
      // An unordered result, as with NaN, matches none of the tests, so all four order operators
      // give false. That is why <= is spelled out and not computed as the negation of >.
      case BinaryOp::Less: return *c == std::partial_ordering::less;
      case BinaryOp::Greater: return *c == std::partial_ordering::greater;
      case BinaryOp::LessOrEqual:
        return *c == std::partial_ordering::less || *c == std::partial_ordering::equivalent;
      default:
        return *c == std::partial_ordering::greater || *c == std::partial_ordering::equivalent;
    }
  }

  R binary(const ExprNode& n) {
    if (n.op == BinaryOp::Or || n.op == BinaryOp::And || is_comparison(n.op)) {
      // These operators are computed as a plain bool and become a term only here, when the caller
      // needs a value.
      B b = ebv(n);
      if (!b) return std::unexpected(std::move(b.error()));
      return boolean(*b);
    }
    R a = eval(n.args[0]);
    if (!a) return a;
    R b = eval(n.args[1]);
    if (!b) return b;
    switch (n.op) {
      case BinaryOp::Add:
      case BinaryOp::Subtract:
      case BinaryOp::Multiply:
      case BinaryOp::Divide:
        // Arithmetic works on the typed values of both operands; operands it cannot combine give
        // nothing, which typed turns into an expression error.
        return typed(functions::arithmetic(n.op, a->typed(), b->typed()));
      default:
        return kError;
    }
  }

  // Compares the left value with each list item and stops at the first match. A failed item is
  // only remembered: 1 IN (error, 1) is true, 1 IN (error, 2) is an error. An empty list gives
  // false, provided the left side itself has a value.
  R in(const ExprNode& n) {
    R left = eval(n.args[0]);
    if (!left) return left;
    bool error = false;
    for (std::size_t i = 1; i < n.args.size(); ++i) {
      R r = eval(n.args[i]);
      // Only expression errors may be outweighed by a later match; a fatal fault ends the search
      // at once.
      if (fatal(r)) return r;
      if (!r) {
        error = true;
        continue;
      }
      auto eq = equal_values(*left, *r);
      // Equality that cannot be decided counts like a failed item, as the answer could have been a
      // match.
      if (!eq) error = true;
      else if (*eq) return boolean(true);
    }
    if (error) return kError;
    return boolean(false);
  }

  // An error in any argument is the result and the function is not called. Its answer goes through
  // from, so the string limit applies to it as well.
  R call_custom(const ExprNode& n) {
    std::vector<rdf::Term> args;
    args.reserve(n.args.size());
    for (const ExprNode& a : n.args) {
      R v = eval(a);
      if (!v) return v;
      args.push_back(v->term());
    }
    return from(n.custom(args));
  }

  R builtin(const ExprNode& n);
};

R Evaluator::eval(const ExprNode& n) {
  switch (n.kind) {
    case Kind::Variable: {
      // The unbound test has to come before the lookup, since UNBOUND marks an empty slot and is
      // no term to decode.
      if (!n.has_slot || row[n.slot] == UNBOUND) return kError;
      auto term = ctx.terms.get(row[n.slot]);
      // Failing to decode a bound term is a dataset failure, so it is fatal and COALESCE or ||
      // cannot cover it.
      if (!term) return std::unexpected(Fault{std::move(term.error())});
      return Value::borrow(**term);
    }
    case Kind::Constant:
      return Value::borrow(n.constant);
    case Kind::Binary:
      return binary(n);
    case Kind::Not: {
      B b = ebv(n);
      // ebv applies the negation itself, so b is already the final answer.
      if (!b) return std::unexpected(b.error());
      return boolean(*b);
    }
    case Kind::Plus:
    case Kind::Minus: {
      R v = eval(n.args[0]);
      if (!v) return v;
      return typed(n.kind == Kind::Plus ? functions::unary_plus(v->typed())
                                        : functions::unary_minus(v->typed()));
    }
    case Kind::In:
      return in(n);
    case Kind::Bound:
      // Looks only at the slot and never decodes the term, so BOUND cannot fail.
      return boolean(n.has_slot && row[n.slot] != UNBOUND);
    case Kind::If: {
      B c = ebv(n.args[0]);
      if (!c) return std::unexpected(c.error());
      // Only the chosen branch is evaluated; an error in the other one has no effect. An error in
      // the condition makes the whole IF an error.
      return eval(n.args[*c ? 1 : 2]);
    }
    case Kind::Coalesce:
      for (const ExprNode& a : n.args) {
        R v = eval(a);
        // The first argument with a value wins and later ones are not evaluated. A fatal fault
        // also stops here and is not skipped like an expression error.
        if (v || fatal(v)) return v;
      }
      return kError;
    case Kind::Exists: {
      if (!ctx.exists) return kError;
      // The current row is handed over with the pattern, so the match can depend on the bindings
      // of this solution. A failure of the match is fatal.
      auto found = ctx.exists(**n.pattern, row);
      if (!found) return std::unexpected(Fault{std::move(found.error())});
      return boolean(*found);
    }
    case Kind::BuiltIn:
      return builtin(n);
    case Kind::Custom:
      return call_custom(n);
    case Kind::Cast: {
      R v = eval(n.args[0]);
      if (!v) return v;
      return from(functions::cast(n.cast_to, v->term()));
    }
    case Kind::UnknownFunction:
      return kError;
  }
  return kError;
}

R Evaluator::builtin(const ExprNode& n) {
  namespace f = functions;
  // Built-ins without arguments, or with optional ones, that are not plain functions of
  // their arguments.
  switch (n.builtin) {
    // These draw on the state of the context, so evaluating the same node twice can give different
    // terms.
    case BuiltIn::Rand:
      return Value::own(rdf::Term::typed_literal(xsd::format_double(ctx.random.next_double()),
                                                 std::string(rdf::ns::XSD_DOUBLE)));
    case BuiltIn::Now:
      return Value::own(ctx.now());
    case BuiltIn::Uuid:
      return Value::own(f::uuid(ctx.random));
    case BuiltIn::StrUuid:
      return Value::own(f::struuid(ctx.random));
    case BuiltIn::Bnode:
      // BNODE with an argument leaves this switch and is handled below, after its argument has
      // been evaluated.
      if (n.args.empty()) return Value::own(ctx.fresh_blank_node());
      break;
    default:
      break;
  }
  // Every other built-in evaluates all its arguments first; an error in one is the result.
  std::vector<Value> values;
  values.reserve(n.args.size());
  for (const ExprNode& a : n.args) {
    R v = eval(a);
    if (!v) return v;
    values.push_back(std::move(*v));
  }
  // Refers into values, which must stay unchanged until the function call has returned.
  auto arg = [&](std::size_t i) -> const rdf::Term& { return values[i].term(); };
  const std::size_t argc = values.size();
  // Gives null for an optional argument that was not written, such as the flags of REGEX or
  // REPLACE.
  auto opt = [&](std::size_t i) -> const rdf::Term* { return i < argc ? &arg(i) : nullptr; };
  switch (n.builtin) {
    case BuiltIn::Str: return from(f::str(arg(0)));
    case BuiltIn::Lang: return from(f::lang(arg(0)));
    case BuiltIn::LangMatches: return flag(f::lang_matches(arg(0), arg(1)));
    case BuiltIn::LangDir: return from(f::langdir(arg(0)));
    case BuiltIn::Datatype: return from(f::datatype(arg(0)));
    case BuiltIn::Iri: return from(f::iri(arg(0), ctx.base ? &*ctx.base : nullptr));
    case BuiltIn::Bnode:
      // Only a string literal without a language tag may name a blank node; the context then maps
      // its text to a node.
      if (!f::is_string_literal(arg(0)) || arg(0).has_language()) return kError;
      return Value::own(ctx.blank_node_for(arg(0).value()));
    case BuiltIn::Abs: return from(f::numeric_abs(arg(0)));
    case BuiltIn::Ceil: return from(f::numeric_ceil(arg(0)));
    case BuiltIn::Floor: return from(f::numeric_floor(arg(0)));
    case BuiltIn::Round: return from(f::numeric_round(arg(0)));
    case BuiltIn::Concat: {
      std::vector<const rdf::Term*> ptrs;
      for (const Value& v : values) ptrs.push_back(&v.term());
      return from(f::concat(ptrs));
    }
    case BuiltIn::SubStr: {
      // Start and length may be of any numeric type and are passed on as doubles, fraction
      // included. A length that is present but not numeric is an error, while a missing one stays
      // empty.
      auto start = xsd::numeric_value(arg(1));
      if (!start) return kError;
      std::optional<double> length;
      if (argc > 2) {
        auto l = xsd::numeric_value(arg(2));
        if (!l) return kError;
        length = l->to_double();
      }
      return from(f::substr(arg(0), start->to_double(), length));
    }
    case BuiltIn::StrLen: return from(f::strlen(arg(0)));
    case BuiltIn::Replace: return from(f::replace(ctx.regexes, arg(0), arg(1), arg(2), opt(3)));
    case BuiltIn::UCase: return from(f::ucase(arg(0)));
    case BuiltIn::LCase: return from(f::lcase(arg(0)));
    case BuiltIn::EncodeForUri: return from(f::encode_for_uri(arg(0)));
    case BuiltIn::Contains: return flag(f::contains(arg(0), arg(1)));
    case BuiltIn::StrStarts: return flag(f::strstarts(arg(0), arg(1)));
    case BuiltIn::StrEnds: return flag(f::strends(arg(0), arg(1)));
    case BuiltIn::StrBefore: return from(f::strbefore(arg(0), arg(1)));
    case BuiltIn::StrAfter: return from(f::strafter(arg(0), arg(1)));
    case BuiltIn::Year:
    case BuiltIn::Month:
    case BuiltIn::Day:
    case BuiltIn::Hours:
    case BuiltIn::Minutes:
    case BuiltIn::Seconds:
    case BuiltIn::Timezone:
    case BuiltIn::Tz:
      // One accessor serves all these parts of a date or time and tells them apart by the built-in
      // itself.
      return from(f::date_time_accessor(n.builtin, arg(0)));
    case BuiltIn::Md5: return from(f::digest(f::DigestKind::Md5, arg(0)));
    case BuiltIn::Sha1: return from(f::digest(f::DigestKind::Sha1, arg(0)));
    case BuiltIn::Sha256: return from(f::digest(f::DigestKind::Sha256, arg(0)));
    case BuiltIn::Sha384: return from(f::digest(f::DigestKind::Sha384, arg(0)));
    case BuiltIn::Sha512: return from(f::digest(f::DigestKind::Sha512, arg(0)));
    case BuiltIn::StrLang: return from(f::strlang(arg(0), arg(1)));
    case BuiltIn::StrLangDir: return from(f::strlangdir(arg(0), arg(1), arg(2)));
    case BuiltIn::StrDt: return from(f::strdt(arg(0), arg(1)));
    case BuiltIn::SameTerm: return flag(f::same_term(arg(0), arg(1)));
    case BuiltIn::IsIri: return flag(f::is_iri(arg(0)));
    case BuiltIn::IsBlank: return flag(f::is_blank(arg(0)));
    case BuiltIn::IsLiteral: return flag(f::is_literal(arg(0)));
    case BuiltIn::IsNumeric: return flag(f::is_numeric(arg(0)));
    case BuiltIn::HasLang: return flag(f::has_lang(arg(0)));
    case BuiltIn::HasLangDir: return flag(f::has_langdir(arg(0)));
    case BuiltIn::Regex: return flag(f::regex(ctx.regexes, arg(0), arg(1), opt(2)));
    case BuiltIn::IsTriple: return flag(f::is_triple(arg(0)));
    case BuiltIn::Triple: return from(f::triple(arg(0), arg(1), arg(2)));
    case BuiltIn::Subject: return from(f::triple_subject(arg(0)));
    case BuiltIn::Predicate: return from(f::triple_predicate(arg(0)));
    case BuiltIn::Object: return from(f::triple_object(arg(0)));
    default: return kError;
  }
}

// A value is passed on, an expression error becomes an empty optional, and a fatal fault becomes
// the EvalError that ends the evaluation.
template <class T>
std::expected<std::optional<T>, EvalError> settle(std::expected<T, Fault> r) {
  if (r) return std::optional<T>(std::move(*r));
  if (r.error().fatal) return std::unexpected(std::move(*r.error().fatal));
  return std::optional<T>();
}

}  // namespace

std::expected<PreparedExpression, EvalError> PreparedExpression::prepare(
    const Expression& expression, const VariableTable& variables, const EvaluatorConfig& config,
    bool allow_exists) {
  QUARN_TRY(ExprNode root, compile(expression, variables, config, allow_exists));
  PreparedExpression p;
  // Held as shared and const, so copies of a PreparedExpression use one tree and evaluation cannot
  // alter it.
  p.root_ = std::make_shared<const ExprNode>(std::move(root));
  return p;
}

std::expected<std::optional<Value>, EvalError> PreparedExpression::evaluate(EvalContext& ctx,
                                                                           const Row& row) const {
  // Held for the whole walk: variables give values borrowed from the term cache, and an operator
  // keeps its left operand while the right one may look up further terms.
  TermCache::Pin pin(ctx.terms);
  Evaluator e{ctx, row};
  return settle(e.eval(*root_));
}

std::expected<std::optional<bool>, EvalError> PreparedExpression::evaluate_ebv(EvalContext& ctx,
                                                                              const Row& row) const {
  TermCache::Pin pin(ctx.terms);
  Evaluator e{ctx, row};
  // Starts at ebv, so a filter such as ?a < ?b && ?c gets its answer without building boolean
  // terms.
  return settle(e.ebv(*root_));
}

}  // namespace quarn::sparql
