// The N-Triples and N-Quads parser: one statement per line, absolute IRIs only, no base.
#include <optional>

#include "io/quad_parser.h"
#include "io/turtle/term_reader.h"
#include "io/turtle/turtle_lexer.h"
#include "util/error.h"
#include "rdf/iri.h"
#include "rdf/vocab.h"

namespace quarn::io {
namespace {

using Result = std::expected<rdf::Term, RdfParseError>;

class LineParser final : public QuadParser {
 public:
  LineParser(RdfInput input, bool quads) : lexer_(std::move(input)), quads_(quads) {}
  LineParser(RdfInput input, bool quads, const TextInput::Mark& start)
      : lexer_(std::move(input), start), quads_(quads) {}

  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() override {
    for (;;) {
      if (!started_) {
        started_ = true;
        QUARN_CHECK(lexer_.next());
      }
      const Token& t = lexer_.token();
      if (t.kind == TokenKind::End) return std::nullopt;
      if (t.kind == TokenKind::Name && t.text == "VERSION") {
        QUARN_CHECK(version());
        continue;
      }
      rdf::Quad quad;
      QUARN_TRY(quad.subject, subject());
      QUARN_TRY(quad.predicate, iri("expected a predicate IRI"));
      QUARN_TRY(quad.object, object(0));
      if (lexer_.token().kind != TokenKind::Dot) {
        if (!quads_)
          return std::unexpected(
              lexer_.error("expected '.' (graph names are not allowed in N-Triples)"));
        auto kind = lexer_.token().kind;
        if (kind == TokenKind::IriRef) {
          QUARN_TRY(quad.graph_name, iri("expected a graph name"));
        } else if (kind == TokenKind::BlankNodeLabel) {
          quad.graph_name = rdf::Term::blank_node(std::move(lexer_.token().text));
          QUARN_CHECK(lexer_.next());
        } else {
          return std::unexpected(lexer_.error("expected a graph name or '.'"));
        }
        if (lexer_.token().kind != TokenKind::Dot)
          return std::unexpected(lexer_.error("expected '.'"));
      }
      QUARN_CHECK(end_of_statement());
      return quad;
    }
  }

 private:
  std::expected<void, RdfParseError> version() {
    QUARN_CHECK(lexer_.next());
    const Token& t = lexer_.token();
    if (t.kind != TokenKind::String || t.long_string)
      return std::unexpected(lexer_.error("expected a version string"));
    return end_of_statement();
  }

  // Past the statement's last token: the next statement must start on a later line.
  std::expected<void, RdfParseError> end_of_statement() {
    std::uint64_t line = lexer_.token().start.line;
    QUARN_CHECK(lexer_.next());
    const Token& next = lexer_.token();
    if (next.kind != TokenKind::End && next.start.line == line)
      return std::unexpected(lexer_.error("expected the end of the line"));
    return {};
  }

  Result iri(const char* expected) {
    QUARN_TRY(std::string text, iri_text(expected));
    return rdf::Term::iri(std::move(text));
  }

  std::expected<std::string, RdfParseError> iri_text(const char* expected) {
    Token& t = lexer_.token();
    if (t.kind != TokenKind::IriRef) return std::unexpected(lexer_.error(expected));
    if (!rdf::has_scheme(t.text))
      return std::unexpected(lexer_.error("relative IRI <" + t.text +
                                          "> (N-Triples and N-Quads need absolute IRIs)"));
    std::string text = std::move(t.text);
    QUARN_CHECK(lexer_.next());
    return text;
  }

  Result subject() {
    Token& t = lexer_.token();
    if (t.kind == TokenKind::BlankNodeLabel) {
      rdf::Term term = rdf::Term::blank_node(std::move(t.text));
      QUARN_CHECK(lexer_.next());
      return term;
    }
    return iri("expected a subject IRI or blank node");
  }

  Result object(std::size_t depth) {
    Token& t = lexer_.token();
    switch (t.kind) {
      case TokenKind::BlankNodeLabel:
        return subject();
      case TokenKind::String:
        return literal();
      case TokenKind::OpenTripleTerm:
        return triple_term(depth);
      default:
        return iri("expected an object");
    }
  }

  Result literal() {
    Token& t = lexer_.token();
    if (t.long_string || t.quote != '"')
      return std::unexpected(lexer_.error("only \"...\" strings are allowed here"));
    return read_string_literal(lexer_, [this] { return iri_text("expected a datatype IRI"); });
  }

  Result triple_term(std::size_t depth) {
    if (depth >= MAX_NESTING) return std::unexpected(lexer_.error("triple terms nest too deeply"));
    QUARN_CHECK(lexer_.next());
    QUARN_TRY(rdf::Term s, subject());
    QUARN_TRY(rdf::Term p, iri("expected a predicate IRI"));
    QUARN_TRY(rdf::Term o, object(depth + 1));
    QUARN_CHECK(lexer_.expect(TokenKind::CloseTripleTerm, "')>>'"));
    return rdf::Term::triple(std::move(s), std::move(p), std::move(o));
  }

  TurtleLexer lexer_;
  bool quads_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<QuadParser> make_line_parser(RdfInput input, bool quads) {
  return std::make_unique<LineParser>(std::move(input), quads);
}

std::unique_ptr<QuadParser> make_line_parser(RdfInput input, bool quads,
                                             const TextInput::Mark& start) {
  return std::make_unique<LineParser>(std::move(input), quads, start);
}

}  // namespace quarn::io
