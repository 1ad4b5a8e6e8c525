// The Turtle and TriG parser (RDF 1.2: triple terms, reified triples, annotations, base
// direction, VERSION). Recursive descent over whole statements, with the nesting bounded; the
// triples of a statement are queued and handed out one at a time.
#include <strings.h>

#include <unordered_map>
#include <vector>

#include "io/blank_node_labels.h"
#include "io/literal_terms.h"
#include "io/quad_parser.h"
#include "io/turtle_lexer.h"
#include "rdf/iri.h"
#include "rdf/vocab.h"
#include "util/error.h"

namespace quarn::io {
namespace {

using TermResult = std::expected<rdf::Term, RdfParseError>;
using Status = std::expected<void, RdfParseError>;

// The match ignores case, so PREFIX, prefix and Prefix all pass, but only for a Name token. An @
// form has kind AtKeyword and is compared separately in statement(), where case matters.
bool is_keyword(const Token& t, const char* word) {
  return t.kind == TokenKind::Name && strcasecmp(t.text.c_str(), word) == 0;
}

// Pulls tokens from lexer_ on demand and turns one statement at a time into quads. next_quad()
// drains pending_ and, when it is empty, runs statement(), whose recursive methods queue quads
// through emit() and return the term they parsed to their caller. Each grammar method expects its
// first token to be current already and leaves the first token after its construct current.
// Prefixes, base and current graph are members, so a directive affects only what is read after it.
class TurtleParser final : public QuadParser {
 public:
  TurtleParser(RdfInput input, ParserOptions options, bool trig)
      : lexer_(std::move(input)), base_(std::move(options.base)), trig_(trig) {}

  // A statement is parsed to its end before its first quad is returned, so pending_ may hold a
  // whole statement, and in TriG a whole graph block. The loop is needed because directives and
  // empty graph blocks queue nothing: parsing goes on until there is a quad or the input ends.
  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() override {
    while (head_ == pending_.size()) {
      pending_.clear();
      head_ = 0;
      // The first token is read here and not in the constructor, which has no way to return a
      // lexer error.
      if (!started_) {
        started_ = true;
        QUARN_CHECK(lexer_.next());
      }
      if (tok().kind == TokenKind::End) return std::nullopt;
      QUARN_CHECK(statement());
    }
    return std::move(pending_[head_++]);
  }

 private:
  Token& tok() { return lexer_.token(); }
  Status advance() { return lexer_.next(); }
  std::unexpected<RdfParseError> fail(std::string message) {
    return std::unexpected(lexer_.error(std::move(message)));
  }
  Status expect(TokenKind kind, const char* what) {
    if (tok().kind != kind) return fail(std::string("expected ") + what);
    return advance();
  }
  // The quad takes a copy of graph_ as it stands now, so graph_ has to be set before a block's
  // first triple is parsed and reset only after its last.
  void emit(rdf::Term s, rdf::Term p, rdf::Term o) {
    pending_.push_back(rdf::Quad{std::move(s), std::move(p), std::move(o), graph_});
  }
  rdf::Term fresh() { return rdf::Term::blank_node(labels_.next()); }
  // Each recursive path through the grammar passes here, which bounds the call depth: exactly
  // MAX_NESTING open levels are accepted and the next one fails. A caller lowers depth_ itself on
  // success. Error returns leave it raised, and triples() sets it back to zero.
  Status enter() {
    if (++depth_ > MAX_NESTING) return fail("the input nests too deeply");
    return {};
  }

  // statement ::= directive | triples '.'   (TriG adds graph blocks)
  Status statement() {
    Token& t = tok();
    // The @ forms are matched in lower case only and need a closing '.', which is what the true
    // argument asks for. The keyword forms below take no '.'.
    if (t.kind == TokenKind::AtKeyword) {
      if (t.text == "prefix") return prefix_directive(true);
      if (t.text == "base") return base_directive(true);
      if (t.text == "version") return version_directive(true);
      return fail("unknown directive @" + t.text);
    }
    if (is_keyword(t, "PREFIX")) return prefix_directive(false);
    if (is_keyword(t, "BASE")) return base_directive(false);
    if (is_keyword(t, "VERSION")) return version_directive(false);
    // In plain Turtle, GRAPH and '{' fall through to triples(), which rejects them as not being a
    // subject.
    if (trig_) {
      if (is_keyword(t, "GRAPH")) {
        QUARN_CHECK(advance());
        QUARN_TRY(rdf::Term label, graph_label());
        if (tok().kind != TokenKind::OpenBrace) return fail("expected '{'");
        return wrapped_graph(std::move(label));
      }
      if (t.kind == TokenKind::OpenBrace) return wrapped_graph(std::nullopt);
    }
    // A result of true means the subject was a graph label and its block has been read through
    // '}', so no '.' may be demanded after it.
    QUARN_TRY(bool graph_block, triples(true));
    return graph_block ? Status{} : expect(TokenKind::Dot, "'.'");
  }

  Status prefix_directive(bool at_form) {
    QUARN_CHECK(advance());
    // For "ex:" the token has text "ex" and an empty local part. A name such as "ex:a" is refused
    // because its local part is not empty.
    if (tok().kind != TokenKind::PrefixedName || !tok().local.empty())
      return fail("expected a prefix name ending in ':'");
    std::string prefix = std::move(tok().text);
    QUARN_CHECK(advance());
    if (tok().kind != TokenKind::IriRef) return fail("expected an IRI");
    // The IRI is resolved against the base in force now and stored in full, so a later base
    // directive does not change what this prefix expands to.
    QUARN_TRY(std::string iri, resolve(tok().text));
    // Declaring a prefix again replaces its IRI for the names that follow.
    prefixes_[std::move(prefix)] = std::move(iri);
    QUARN_CHECK(advance());
    return at_form ? expect(TokenKind::Dot, "'.'") : Status{};
  }

  Status base_directive(bool at_form) {
    QUARN_CHECK(advance());
    if (tok().kind != TokenKind::IriRef) return fail("expected an IRI");
    // A relative base is resolved against the previous base, so successive base directives build
    // on each other. With no previous base it must be absolute.
    QUARN_TRY(std::string iri, resolve(tok().text));
    auto base = rdf::BaseIri::parse(iri);
    if (!base) return fail("invalid base IRI <" + iri + ">: " + base.error().message);
    base_ = std::move(*base);
    QUARN_CHECK(advance());
    return at_form ? expect(TokenKind::Dot, "'.'") : Status{};
  }

  Status version_directive(bool at_form) {
    QUARN_CHECK(advance());
    // Only the form is checked: a string that is not in the long quoted form. Its content is not
    // looked at.
    if (tok().kind != TokenKind::String || tok().long_string)
      return fail("expected a version string");
    QUARN_CHECK(advance());
    return at_form ? expect(TokenKind::Dot, "'.'") : Status{};
  }

  // '{' triplesBlock? '}' with every triple in `graph`.
  Status wrapped_graph(std::optional<rdf::Term> graph) {
    // The callers have made sure that '{' is current. An absent graph stands for the default
    // graph.
    graph_ = std::move(graph);
    QUARN_CHECK(advance());  // '{'
    while (tok().kind != TokenKind::CloseBrace) {
      // If the input ends inside the block, triples() fails on the End token, so the loop cannot
      // spin.
      QUARN_CHECK(triples(false));
      // The '.' may be left out only before '}'. Two in a row fail, since triples() then finds '.'
      // where a subject should be.
      if (tok().kind == TokenKind::Dot) {
        QUARN_CHECK(advance());
      } else if (tok().kind != TokenKind::CloseBrace) {
        return fail("expected '.' or '}'");
      }
    }
    // Triples after the block belong to the default graph again.
    graph_.reset();
    return advance();
  }

  // The brackets must be empty here: "[]" names the graph by a new blank node, while a property
  // list fails at the missing ']'.
  TermResult graph_label() {
    Token& t = tok();
    if (t.kind == TokenKind::OpenBracket) return anonymous();
    if (t.kind == TokenKind::BlankNodeLabel) return blank_node();
    return iri();
  }

  // triples: subject predicateObjectList | blankNodePropertyList predicateObjectList?
  //        | reifiedTriple predicateObjectList?   (and, at the top of TriG, a graph block)
  // True when the subject turned out to label a graph block (TriG, top level only).
  std::expected<bool, RdfParseError> triples(bool top_level) {
    // Calls come only from statement() and wrapped_graph(), never from within a nested term, so no
    // open level is lost by the reset.
    depth_ = 0;
    rdf::Term subject;
    bool list_optional = false;
    switch (tok().kind) {
      case TokenKind::OpenBracket: {
        QUARN_CHECK(advance());
        if (tok().kind == TokenKind::CloseBracket) {
          QUARN_CHECK(advance());
          subject = fresh();
          // This can be decided only once the subject is read: "[] {" opens a graph, while "[] :p"
          // starts a triple.
          if (trig_ && top_level && tok().kind == TokenKind::OpenBrace)
            return graph_block(std::move(subject));
        } else {
          QUARN_TRY(subject, property_list_body());
          // "[ :p :o ] ." is complete by itself, as is a reified triple, because parsing the
          // subject has already queued something. "[] ." and "( 1 ) ." still need a predicate.
          list_optional = true;
        }
        break;
      }
      case TokenKind::OpenReified: {
        QUARN_TRY(subject, reified_triple());
        list_optional = true;
        break;
      }
      case TokenKind::OpenParen: {
        QUARN_TRY(subject, collection());
        break;
      }
      case TokenKind::BlankNodeLabel: {
        QUARN_TRY(subject, blank_node());
        if (trig_ && top_level && tok().kind == TokenKind::OpenBrace)
          return graph_block(std::move(subject));
        break;
      }
      case TokenKind::IriRef:
      case TokenKind::PrefixedName: {
        QUARN_TRY(subject, iri());
        if (trig_ && top_level && tok().kind == TokenKind::OpenBrace)
          return graph_block(std::move(subject));
        break;
      }
      default:
        return fail("expected a subject");
    }
    if (list_optional && !starts_verb()) return false;
    QUARN_CHECK(predicate_object_list(subject));
    return false;
  }

  std::expected<bool, RdfParseError> graph_block(rdf::Term label) {
    QUARN_CHECK(wrapped_graph(std::move(label)));
    return true;
  }

  // Lets callers test for an optional verb without consuming anything. Unlike the directive
  // keywords, "a" must be lower case.
  bool starts_verb() {
    TokenKind k = tok().kind;
    return k == TokenKind::IriRef || k == TokenKind::PrefixedName ||
           (k == TokenKind::Name && tok().text == "a");
  }

  TermResult verb() {
    if (tok().kind == TokenKind::Name && tok().text == "a") {
      QUARN_CHECK(advance());
      return rdf::Term::iri(std::string(rdf::ns::RDF_TYPE));
    }
    if (tok().kind != TokenKind::IriRef && tok().kind != TokenKind::PrefixedName)
      return fail("expected a predicate");
    return iri();
  }

  // verb objectList (';' (verb objectList)?)*
  Status predicate_object_list(const rdf::Term& subject) {
    QUARN_CHECK(verb_object_list(subject));
    // A ';' need not be followed by a verb, so ":p :o ; ; ." is accepted and adds nothing for the
    // spare semicolons.
    while (tok().kind == TokenKind::Semicolon) {
      QUARN_CHECK(advance());
      if (starts_verb()) QUARN_CHECK(verb_object_list(subject));
    }
    return {};
  }

  // Subject and predicate are copied into each quad, because the same two serve the whole comma
  // list: ":s :p :a, :b" goes round twice and queues two triples.
  Status verb_object_list(const rdf::Term& subject) {
    QUARN_TRY(rdf::Term predicate, verb());
    for (;;) {
      QUARN_TRY(rdf::Term object, object_term());
      // This must come before emit(), which moves `object` away. It also fixes the output order:
      // for ":s :p :o ~ :r" the rdf:reifies triple of :r is queued first, then :s :p :o itself.
      QUARN_CHECK(annotation(subject, predicate, object));
      emit(subject, predicate, std::move(object));
      if (tok().kind != TokenKind::Comma) return {};
      QUARN_CHECK(advance());
    }
  }

  // annotation ::= (reifier | annotationBlock)*
  Status annotation(const rdf::Term& s, const rdf::Term& p, const rdf::Term& o) {
    // Holds the reifier that a following block will describe. In "~ :r {| :q :z |}" the block's
    // subject is :r. In "~ :r ~ :t {| :q :z |}" both reify the triple, but only :t gets :q :z.
    std::optional<rdf::Term> reifier;
    for (;;) {
      if (tok().kind == TokenKind::Tilde) {
        QUARN_CHECK(advance());
        QUARN_TRY(reifier, optional_reifier());
        emit(*reifier, reifies(), rdf::Term::triple(s, p, o));
      } else if (tok().kind == TokenKind::OpenAnnotation) {
        QUARN_CHECK(enter());
        QUARN_CHECK(advance());
        if (!reifier) {
          reifier = fresh();
          emit(*reifier, reifies(), rdf::Term::triple(s, p, o));
        }
        QUARN_CHECK(predicate_object_list(*reifier));
        QUARN_CHECK(expect(TokenKind::CloseAnnotation, "'|}'"));
        // Forgetting the reifier gives a second block directly after this one its own fresh blank
        // node instead of adding to the first.
        reifier.reset();
        --depth_;
      } else {
        return {};
      }
    }
  }

  // What follows '~': an IRI, a blank node, or nothing (a fresh blank node).
  TermResult optional_reifier() {
    switch (tok().kind) {
      case TokenKind::IriRef:
      case TokenKind::PrefixedName:
        return iri();
      case TokenKind::BlankNodeLabel:
        return blank_node();
      case TokenKind::OpenBracket:
        return anonymous();
      default:
        // Nothing is consumed, so whatever follows the bare '~' is left for the caller to judge.
        return fresh();
    }
  }

  static rdf::Term reifies() { return rdf::Term::iri(std::string(rdf::ns::RDF_REIFIES)); }

  TermResult object_term() {
    switch (tok().kind) {
      case TokenKind::IriRef:
      case TokenKind::PrefixedName:
        return iri();
      case TokenKind::BlankNodeLabel:
        return blank_node();
      case TokenKind::OpenBracket: {
        QUARN_CHECK(advance());
        if (tok().kind == TokenKind::CloseBracket) {
          QUARN_CHECK(advance());
          return fresh();
        }
        return property_list_body();
      }
      case TokenKind::OpenParen:
        return collection();
      case TokenKind::OpenTripleTerm:
        return triple_term();
      case TokenKind::OpenReified:
        return reified_triple();
      default:
        // Tokens that cannot start an object also end up here, and literal() produces the error
        // for them.
        return literal();
    }
  }

  // After '[' (not empty): predicateObjectList ']'.
  TermResult property_list_body() {
    QUARN_CHECK(enter());
    rdf::Term node = fresh();
    QUARN_CHECK(predicate_object_list(node));
    QUARN_CHECK(expect(TokenKind::CloseBracket, "']'"));
    --depth_;
    return node;
  }

  // Builds a linked list of blank nodes. "( 1 2 )" queues c1 first 1, c1 rest c2, c2 first 2, c2
  // rest nil, and returns c1. "()" queues nothing and returns rdf:nil.
  TermResult collection() {
    QUARN_CHECK(enter());
    QUARN_CHECK(advance());  // '('
    std::optional<rdf::Term> head;
    std::optional<rdf::Term> last;
    while (tok().kind != TokenKind::CloseParen) {
      // Names the open collection in the error; without this test literal() would report only an
      // unexpected end of input.
      if (tok().kind == TokenKind::End) return fail("unterminated collection");
      QUARN_TRY(rdf::Term item, object_term());
      rdf::Term node = fresh();
      // The previous cell can be linked only now that another item is known to exist; the last
      // cell gets rdf:nil after the loop.
      if (last)
        emit(*last, rdf::Term::iri(std::string(rdf::ns::RDF_REST)), node);
      else
        head = node;
      emit(node, rdf::Term::iri(std::string(rdf::ns::RDF_FIRST)), std::move(item));
      last = std::move(node);
    }
    QUARN_CHECK(advance());
    rdf::Term nil = rdf::Term::iri(std::string(rdf::ns::RDF_NIL));
    --depth_;
    if (!last) return nil;
    emit(*last, rdf::Term::iri(std::string(rdf::ns::RDF_REST)), std::move(nil));
    return *head;
  }

  // '<<(' ttSubject verb ttObject ')>>'
  TermResult triple_term() {
    QUARN_CHECK(enter());
    QUARN_CHECK(advance());
    QUARN_TRY(rdf::Term s, node_term(false, false, false, "the subject of a triple term"));
    QUARN_TRY(rdf::Term p, verb());
    QUARN_TRY(rdf::Term o, node_term(false, true, true, "the object of a triple term"));
    QUARN_CHECK(expect(TokenKind::CloseTripleTerm, "')>>'"));
    --depth_;
    return rdf::Term::triple(std::move(s), std::move(p), std::move(o));
  }

  // '<<' rtSubject verb rtObject reifier? '>>': emits the reifying triple, yields the reifier.
  TermResult reified_triple() {
    QUARN_CHECK(enter());
    QUARN_CHECK(advance());
    QUARN_TRY(rdf::Term s, node_term(true, false, false, "the subject of a reified triple"));
    QUARN_TRY(rdf::Term p, verb());
    QUARN_TRY(rdf::Term o, node_term(true, true, true, "the object of a reified triple"));
    rdf::Term reifier;
    if (tok().kind == TokenKind::Tilde) {
      QUARN_CHECK(advance());
      QUARN_TRY(reifier, optional_reifier());
    } else {
      reifier = fresh();
    }
    QUARN_CHECK(expect(TokenKind::CloseReified, "'>>'"));
    emit(reifier, reifies(), rdf::Term::triple(std::move(s), std::move(p), std::move(o)));
    --depth_;
    return reifier;
  }

  // An IRI or a blank node (a label or []), or one of the forms the flags allow.
  TermResult node_term(bool reified, bool triple_terms, bool literals, const char* what) {
    switch (tok().kind) {
      case TokenKind::IriRef:
      case TokenKind::PrefixedName:
        return iri();
      case TokenKind::BlankNodeLabel:
        return blank_node();
      // Only "[]" is accepted here, so a property list inside a triple term or reified triple
      // fails at the missing ']'.
      case TokenKind::OpenBracket:
        return anonymous();
      case TokenKind::OpenReified:
        if (reified) return reified_triple();
        break;
      case TokenKind::OpenTripleTerm:
        if (triple_terms) return triple_term();
        break;
      default:
        if (literals) return literal();
        break;
    }
    return fail(std::string("expected ") + what);
  }

  // '[' ']'
  TermResult anonymous() {
    QUARN_CHECK(advance());
    QUARN_CHECK(expect(TokenKind::CloseBracket, "']'"));
    return fresh();
  }

  // Numbers and booleans take their datatype from the token, while a string needs one more token
  // to tell whether a language tag or datatype follows.
  TermResult literal() {
    Token& t = tok();
    switch (t.kind) {
      case TokenKind::Integer:
        return number(rdf::ns::XSD_INTEGER);
      case TokenKind::Decimal:
        return number(rdf::ns::XSD_DECIMAL);
      case TokenKind::Double:
        return number(rdf::ns::XSD_DOUBLE);
      case TokenKind::Name:
        // Only the lower-case spellings count as booleans. Despite its name, number() serves here
        // too, since it just pairs the token's text with a datatype.
        if (t.text == "true" || t.text == "false") return number(rdf::ns::XSD_BOOLEAN);
        return fail("unexpected '" + t.text + "'");
      case TokenKind::String:
        break;
      case TokenKind::End:
        return fail("unexpected end of input");
      default:
        return fail("expected an object");
    }
    // The position is saved before advancing, so that a bad tag or datatype value is reported
    // where the literal starts.
    TextInput::Mark start = t.start;
    std::string value = std::move(t.text);
    QUARN_CHECK(advance());
    Token& suffix = tok();
    std::expected<rdf::Term, std::string> term;
    // After a string, an @ word is a language tag even if its token has the kind used for
    // directives.
    if (suffix.kind == TokenKind::LangDir || suffix.kind == TokenKind::AtKeyword) {
      // The term is built before advancing because `suffix` refers to the current token. A failure
      // waits in `term` until after the advance, so a lexer error in the next token is reported in
      // its place.
      term = language_literal(std::move(value), suffix.text, suffix.local);
      QUARN_CHECK(advance());
    } else if (suffix.kind == TokenKind::DoubleCaret) {
      QUARN_CHECK(advance());
      if (tok().kind != TokenKind::IriRef && tok().kind != TokenKind::PrefixedName)
        return fail("expected a datatype IRI");
      QUARN_TRY(rdf::Term datatype, iri());
      term = typed_literal(std::move(value), datatype.value());
    } else {
      return rdf::Term::literal(std::move(value));
    }
    if (!term) return std::unexpected(lexer_.error_at(term.error(), start));
    return std::move(*term);
  }

  // The text is passed on as written, with no conversion to a value.
  TermResult number(std::string_view datatype) {
    rdf::Term term = rdf::Term::typed_literal(std::move(tok().text), std::string(datatype));
    QUARN_CHECK(advance());
    return term;
  }

  TermResult blank_node() {
    rdf::Term term = rdf::Term::blank_node(std::move(tok().text));
    QUARN_CHECK(advance());
    return term;
  }

  // An IRIREF (resolved) or a prefixed name (expanded) at the current token.
  TermResult iri() {
    Token& t = tok();
    std::string text;
    if (t.kind == TokenKind::PrefixedName) {
      // The empty prefix is an ordinary key, so ":x" works only once ":" has been declared.
      auto it = prefixes_.find(t.text);
      if (it == prefixes_.end()) return fail("undefined prefix '" + t.text + ":'");
      text.reserve(it->second.size() + t.local.size());
      // Plain joining, not relative resolution: with ex bound to "urn:x:", "ex:a" gives "urn:x:a".
      text.append(it->second).append(t.local);
    } else if (t.kind == TokenKind::IriRef) {
      QUARN_TRY(text, resolve(t.text));
    } else {
      // Reached from graph_label(), which passes on tokens of other kinds unchecked.
      return fail("expected an IRI");
    }
    QUARN_CHECK(advance());
    return rdf::Term::iri(std::move(text));
  }

  std::expected<std::string, RdfParseError> resolve(const std::string& reference) {
    if (base_) {
      auto resolved = base_->resolve(reference);
      if (!resolved)
        return fail("invalid IRI <" + reference + ">: " + resolved.error().message);
      return std::move(*resolved);
    }
    // Without a base there is nothing to complete a relative reference with, so it must carry a
    // scheme; an accepted one is returned unchanged.
    if (!rdf::has_scheme(reference))
      return fail("relative IRI <" + reference + "> without a base IRI");
    if (auto valid = rdf::validate_absolute_iri(reference); !valid)
      return fail("invalid IRI <" + reference + ">: " + valid.error().message);
    return reference;
  }

  TurtleLexer lexer_;
  // Absent until the options or a base directive supply one.
  std::optional<rdf::BaseIri> base_;
  bool trig_;
  bool started_ = false;
  // Keys are stored without the ':', values as resolved IRIs.
  std::unordered_map<std::string, std::string> prefixes_;
  // Absent outside graph blocks and in blocks without a label.
  std::optional<rdf::Term> graph_;
  std::vector<rdf::Quad> pending_;
  // Index of the next quad to hand out. Slots before it have been moved from, and both reset
  // together when the queue is drained.
  std::size_t head_ = 0;
  std::size_t depth_ = 0;
  BlankNodeLabels labels_;
};

}  // namespace

// The class has internal linkage, so code elsewhere gets the parser through this function and sees
// only QuadParser. `trig` set to false limits the grammar to Turtle.
std::unique_ptr<QuadParser> make_turtle_parser(RdfInput input, ParserOptions options, bool trig) {
  return std::make_unique<TurtleParser>(std::move(input), std::move(options), trig);
}

}  // namespace quarn::io
