// The N3 parser: Turtle-compatible statements plus formulae, variables, paths and the N3
// verbs, over the shared lexer built for N3. Recursive descent over whole statements with the
// nesting bounded; the quads of a statement are queued and handed out one at a time.
//
// A formula { ... } stands for a fresh blank node that names the graph its statements go to
// (an empty formula is the literal true); => is log:implies, <= log:isImpliedBy, = owl:sameAs.
// Variables, literals and triple terms may appear anywhere while parsing, but a statement is
// only handed out when it is RDF: the first term in a position RDF does not allow (subject,
// then predicate, then object) fails the parse with the fixed message for that case.
#include <strings.h>

#include <unordered_map>
#include <vector>

#include "io/blank_node_labels.h"
#include "io/turtle/statement_parser.h"
#include "rdf/vocab.h"
#include "util/error.h"

namespace quarn::io {
namespace {

// Formulae, collections, property lists and triple terms nest at most this deep: the parser
// recurses once per level, and 256 levels fit in 1 MiB of stack.
constexpr std::size_t N3_MAX_NESTING = 256;

constexpr std::string_view LOG = "http://www.w3.org/2000/10/swap/log#";
constexpr std::string_view OWL_SAME_AS = "http://www.w3.org/2002/07/owl#sameAs";

// A term of an N3 statement: an RDF term, or a variable.
struct N3Term {
  rdf::Term term;
  std::string variable;  // the name of a variable; empty for an RDF term
  bool is_variable() const { return !variable.empty(); }
};

using TermResult = std::expected<N3Term, RdfParseError>;
using Status = std::expected<void, RdfParseError>;

N3Term rdf_term(rdf::Term t) { return N3Term{std::move(t), {}}; }
N3Term named(std::string_view iri) { return rdf_term(rdf::Term::iri(std::string(iri))); }

bool is_word(const Token& t, const char* word) { return t.kind == TokenKind::Name && t.text == word; }
bool is_keyword(const Token& t, const char* word) {
  return t.kind == TokenKind::Name && strcasecmp(t.text.c_str(), word) == 0;
}

// The message for the first term of a statement in a position RDF does not allow.
std::optional<const char*> non_rdf_position(const N3Term& s, const N3Term& p, const N3Term& o) {
  if (s.is_variable()) return "variables are not allowed in regular RDF subjects";
  if (s.term.is_literal()) return "literals are not allowed in regular RDF subjects";
  if (s.term.is_triple()) return "triple terms are not allowed in regular RDF subjects";
  if (p.is_variable()) return "variables are not allowed in regular RDF predicates";
  if (p.term.is_blank_node()) return "blank nodes are not allowed in regular RDF predicates";
  if (p.term.is_literal()) return "literals are not allowed in regular RDF predicates";
  if (p.term.is_triple()) return "quoted triples are not allowed in regular RDF predicates";
  if (o.is_variable()) return "variables are not allowed in regular RDF objects";
  return std::nullopt;
}

// The readers of the bracketed forms are kept out of line so that the frames of the recursion
// (statement, expression, path item) stay small.
class N3Parser final : public StatementParser {
 public:
  N3Parser(RdfInput input, ParserOptions options)
      : StatementParser(std::move(input), true, std::move(options.base)) {}

 private:
  std::expected<bool, RdfParseError> read_more() override {
    if (tok().kind == TokenKind::End) return false;
    depth_ = 0;
    QUARN_CHECK(statement(TokenKind::End));
    return true;
  }

  struct Verb {
    N3Term predicate;
    bool inverse = false;
  };

  N3Term fresh() { return rdf_term(rdf::Term::blank_node(labels_.next())); }
  Status enter() {
    if (++depth_ > N3_MAX_NESTING) return fail("the input nests too deeply");
    return {};
  }

  Status emit(const N3Term& s, const N3Term& p, const N3Term& o) {
    if (auto message = non_rdf_position(s, p, o)) return std::unexpected(RdfParseError::plain(*message));
    queue(s.term, p.term, o.term);
    return {};
  }

  // A directive, or triples followed by '.' (or by `end`, the closing token of a formula).
  Status statement(TokenKind end) {
    Token& t = tok();
    if (t.kind == TokenKind::AtKeyword) {
      if (t.text == "prefix") return directive_end(terms_.prefix_directive(), true, end);
      if (t.text == "base") return directive_end(terms_.base_directive(), true, end);
      if (t.text == "forAll" || t.text == "forSome") return quantifier(t.text == "forAll", end);
      if (t.text == "keywords") return fail("@keywords is not supported");
      return fail("unknown directive @" + t.text);
    }
    if (is_keyword(t, "PREFIX")) return directive_end(terms_.prefix_directive(), false, end);
    if (is_keyword(t, "BASE")) return directive_end(terms_.base_directive(), false, end);
    QUARN_TRY(N3Term subject, expression());
    if (starts_verb()) QUARN_CHECK(predicate_object_list(subject));
    return statement_end(end);
  }

  // '.', or nothing before the closing token of a formula.
  Status statement_end(TokenKind end) {
    if (tok().kind == TokenKind::Dot) return advance();
    if (end != TokenKind::End && tok().kind == end) return {};
    return fail("expected '.'");
  }

  // @forAll / @forSome with a list of IRIs: within the current formula (or the document), those
  // IRIs stand for variables (universals) or fresh blank nodes (existentials).
  Status quantifier(bool universal, TokenKind end) {
    QUARN_CHECK(advance());
    for (;;) {
      QUARN_TRY(N3Term name, iri());
      const std::string& key = name.term.value();
      scopes_.back()[key] = universal ? N3Term{rdf::Term(), key} : fresh();
      if (tok().kind != TokenKind::Comma) break;
      QUARN_CHECK(advance());
    }
    return statement_end(end);
  }

  // An IRI as written, or what a quantifier in scope made of it.
  N3Term quantified(N3Term term) {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      if (auto it = scope->find(term.term.value()); it != scope->end()) return it->second;
    }
    return term;
  }

  // What ends a directive: '.' (or the formula's end) after the @ forms, nothing after the
  // SPARQL-style ones.
  Status directive_end(Status read, bool at_form, TokenKind end) {
    if (!read || !at_form) return read;
    return statement_end(end);
  }

  bool starts_verb() {
    switch (tok().kind) {
      case TokenKind::Dot:
      case TokenKind::CloseBrace:
      case TokenKind::CloseBracket:
      case TokenKind::CloseParen:
      case TokenKind::Semicolon:
      case TokenKind::Comma:
      case TokenKind::End:
        return false;
      default:
        return true;
    }
  }

  std::expected<Verb, RdfParseError> verb() {
    Token& t = tok();
    if (is_word(t, "a") || (t.kind == TokenKind::AtKeyword && t.text == "a")) {
      QUARN_CHECK(advance());
      return Verb{named(rdf::ns::RDF_TYPE)};
    }
    if (is_word(t, "has") || (t.kind == TokenKind::AtKeyword && t.text == "has")) {
      QUARN_CHECK(advance());
      QUARN_TRY(N3Term p, expression());
      return Verb{std::move(p)};
    }
    if (is_word(t, "is") || (t.kind == TokenKind::AtKeyword && t.text == "is")) {
      QUARN_CHECK(advance());
      QUARN_TRY(N3Term p, expression());
      if (!is_word(tok(), "of") && !(tok().kind == TokenKind::AtKeyword && tok().text == "of"))
        return fail("expected 'of'");
      QUARN_CHECK(advance());
      return Verb{std::move(p), true};
    }
    switch (t.kind) {
      case TokenKind::Equals:
        QUARN_CHECK(advance());
        return Verb{named(OWL_SAME_AS)};
      case TokenKind::Implies:
        QUARN_CHECK(advance());
        return Verb{named(std::string(LOG) + "implies")};
      case TokenKind::ImpliedBy:
        QUARN_CHECK(advance());
        return Verb{named(std::string(LOG) + "isImpliedBy")};
      case TokenKind::InverseArrow: {
        QUARN_CHECK(advance());
        QUARN_TRY(N3Term p, expression());
        return Verb{std::move(p), true};
      }
      default: {
        QUARN_TRY(N3Term p, expression());
        return Verb{std::move(p)};
      }
    }
  }

  // verb objectList (';' (verb objectList)?)*
  Status predicate_object_list(const N3Term& subject) {
    QUARN_CHECK(verb_object_list(subject));
    while (tok().kind == TokenKind::Semicolon) {
      QUARN_CHECK(advance());
      if (starts_verb()) QUARN_CHECK(verb_object_list(subject));
    }
    return {};
  }

  Status verb_object_list(const N3Term& subject) {
    QUARN_TRY(Verb v, verb());
    for (;;) {
      QUARN_TRY(N3Term object, expression());
      QUARN_CHECK(v.inverse ? emit(object, v.predicate, subject) : emit(subject, v.predicate, object));
      if (tok().kind != TokenKind::Comma) return {};
      QUARN_CHECK(advance());
    }
  }

  // path ::= pathItem (('!' | '^') pathItem)*, read left to right.
  TermResult expression() {
    QUARN_TRY(N3Term item, path_item());
    if (tok().kind == TokenKind::Bang || tok().kind == TokenKind::Caret) return path(std::move(item));
    return item;
  }

  [[gnu::noinline]] TermResult path(N3Term item) {
    while (tok().kind == TokenKind::Bang || tok().kind == TokenKind::Caret) {
      bool forward = tok().kind == TokenKind::Bang;
      QUARN_CHECK(advance());
      QUARN_TRY(N3Term p, path_item());
      N3Term node = fresh();
      QUARN_CHECK(forward ? emit(item, p, node) : emit(node, p, item));
      item = std::move(node);
    }
    return item;
  }

  TermResult path_item() {
    Token& t = tok();
    switch (t.kind) {
      case TokenKind::IriRef:
      case TokenKind::PrefixedName: {
        QUARN_TRY(N3Term term, iri());
        return quantified(std::move(term));
      }
      case TokenKind::BlankNodeLabel:
        return as_n3(terms_.blank_node());
      case TokenKind::Variable: {
        N3Term term{rdf::Term(), std::move(t.text)};
        QUARN_CHECK(advance());
        return term;
      }
      case TokenKind::OpenBracket:
        return bracket();
      case TokenKind::OpenParen:
        return collection();
      case TokenKind::OpenBrace:
        return formula();
      case TokenKind::OpenTripleTerm:
        return triple_term();
      default:
        return literal();
    }
  }

  // '[' ']' | '[' predicateObjectList ']' | '[' 'id' iri predicateObjectList? ']'
  [[gnu::noinline]] TermResult bracket() {
    QUARN_CHECK(enter());
    QUARN_CHECK(advance());
    N3Term node;
    if (is_word(tok(), "id")) {
      QUARN_CHECK(advance());
      QUARN_TRY(node, iri());
    } else {
      node = fresh();
    }
    if (tok().kind != TokenKind::CloseBracket) QUARN_CHECK(predicate_object_list(node));
    QUARN_CHECK(lexer_.expect(TokenKind::CloseBracket, "']'"));
    --depth_;
    return node;
  }

  [[gnu::noinline]] TermResult collection() {
    QUARN_CHECK(enter());
    QUARN_CHECK(advance());  // '('
    std::optional<N3Term> head, last;
    const N3Term first = named(rdf::ns::RDF_FIRST), rest = named(rdf::ns::RDF_REST);
    while (tok().kind != TokenKind::CloseParen) {
      if (tok().kind == TokenKind::End) return fail("unterminated collection");
      QUARN_TRY(N3Term item, expression());
      N3Term node = fresh();
      if (last) {
        QUARN_CHECK(emit(*last, rest, node));
      } else {
        head = node;
      }
      QUARN_CHECK(emit(node, first, item));
      last = std::move(node);
    }
    QUARN_CHECK(advance());
    --depth_;
    N3Term nil = named(rdf::ns::RDF_NIL);
    if (!last) return nil;
    QUARN_CHECK(emit(*last, rest, nil));
    return *head;
  }

  // '{' statements '}': a fresh blank node naming the graph of its statements.
  [[gnu::noinline]] TermResult formula() {
    QUARN_CHECK(enter());
    QUARN_CHECK(advance());  // '{'
    N3Term name = fresh();
    std::optional<rdf::Term> outer = std::move(graph_);
    graph_ = name.term;
    scopes_.emplace_back();
    bool empty = true;
    while (tok().kind != TokenKind::CloseBrace) {
      if (tok().kind == TokenKind::End) return fail("unterminated formula");
      QUARN_CHECK(statement(TokenKind::CloseBrace));
      empty = false;
    }
    QUARN_CHECK(advance());
    scopes_.pop_back();
    graph_ = std::move(outer);
    --depth_;
    if (empty)
      return rdf_term(rdf::Term::typed_literal("true", std::string(rdf::ns::XSD_BOOLEAN)));
    return name;
  }

  // '<<(' subject verb object ')>>'
  [[gnu::noinline]] TermResult triple_term() {
    QUARN_CHECK(enter());
    QUARN_CHECK(advance());
    QUARN_TRY(N3Term s, path_item());
    QUARN_TRY(N3Term p, path_item());
    QUARN_TRY(N3Term o, path_item());
    QUARN_CHECK(lexer_.expect(TokenKind::CloseTripleTerm, "')>>'"));
    --depth_;
    if (s.is_variable() || p.is_variable() || o.is_variable())
      return std::unexpected(RdfParseError::plain("variables are not allowed in triple terms"));
    return rdf_term(rdf::Term::triple(std::move(s.term), std::move(p.term), std::move(o.term)));
  }

  [[gnu::noinline]] TermResult literal() { return as_n3(terms_.literal("a term")); }
  [[gnu::noinline]] TermResult iri() { return as_n3(terms_.iri()); }

  static TermResult as_n3(std::expected<rdf::Term, RdfParseError> term) {
    if (!term) return std::unexpected(std::move(term).error());
    return rdf_term(std::move(*term));
  }

  // The quantified IRIs of the document and of each open formula.
  std::vector<std::unordered_map<std::string, N3Term>> scopes_ = std::vector<std::unordered_map<std::string, N3Term>>(1);
  std::size_t depth_ = 0;
  BlankNodeLabels labels_;
};

}  // namespace

std::unique_ptr<QuadParser> make_n3_parser(RdfInput input, ParserOptions options) {
  return std::make_unique<N3Parser>(std::move(input), std::move(options));
}

}  // namespace quarn::io
