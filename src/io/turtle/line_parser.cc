// The N-Triples and N-Quads parser: one statement per line, absolute IRIs only, no base.
#include <optional>
#include <string>

#include "io/quad_parser.h"
#include "io/turtle/term_reader.h"
#include "io/turtle/turtle_lexer.h"
#include "util/error.h"
#include "rdf/iri.h"
#include "rdf/vocab.h"

namespace quarn::io {
namespace {

// Reads each statement's terms in place into the quad it is given: a quad of a batch filled
// again keeps its strings, and the lexer its token buffer.
class LineParser final : public QuadParser {
 public:
  LineParser(RdfInput input, bool quads) : lexer_(std::move(input)), quads_(quads) {}
  LineParser(RdfInput input, bool quads, const TextInput::Mark& start)
      : lexer_(std::move(input), start), quads_(quads) {}

  // Fills a fresh quad through next_quad_into, so no strings are reused between calls; the end of
  // the input becomes an empty optional.
  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() override {
    rdf::Quad quad;
    QUARN_TRY(bool read, next_quad_into(quad));
    if (!read) return std::nullopt;
    return quad;
  }

  // After the first call, each call begins at a statement's first token and, on success, leaves
  // the following statement's first token current. The quad is written term by term, so after an
  // error it may hold a mix of new and old terms.
  std::expected<bool, RdfParseError> next_quad_into(rdf::Quad& quad) override {
    for (;;) {
      // The constructor cannot return a lexer error, so the first token is read here.
      if (!started_) {
        started_ = true;
        QUARN_CHECK(lexer_.next());
      }
      const Token& t = lexer_.token();
      if (t.kind == TokenKind::End) return false;
      if (t.kind == TokenKind::Name && t.text == "VERSION") {
        QUARN_CHECK(version());
        continue;
      }
      QUARN_CHECK(subject(quad.subject));
      QUARN_CHECK(iri(quad.predicate, "expected a predicate IRI"));
      QUARN_CHECK(object(quad.object, 0));
      if (lexer_.token().kind == TokenKind::Dot) {
        // A quad filled before may still carry a graph name, which must not leak into this
        // default-graph statement.
        quad.graph_name.reset();
      } else {
        if (!quads_)
          return std::unexpected(
              lexer_.error("expected '.' (graph names are not allowed in N-Triples)"));
        auto kind = lexer_.token().kind;
        if (kind != TokenKind::IriRef && kind != TokenKind::BlankNodeLabel)
          return std::unexpected(lexer_.error("expected a graph name or '.'"));
        // A graph name already present is overwritten in place, so its string can be reused.
        if (!quad.graph_name) quad.graph_name.emplace();
        if (kind == TokenKind::IriRef) {
          QUARN_CHECK(iri(*quad.graph_name, "expected a graph name"));
        } else {
          QUARN_CHECK(subject(*quad.graph_name));
        }
        if (lexer_.token().kind != TokenKind::Dot)
          return std::unexpected(lexer_.error("expected '.'"));
      }
      QUARN_CHECK(end_of_statement());
      return true;
    }
  }

 private:
  using Status = std::expected<void, RdfParseError>;

  Status version() {
    QUARN_CHECK(lexer_.next());
    const Token& t = lexer_.token();
    if (t.kind != TokenKind::String || t.long_string)
      return std::unexpected(lexer_.error("expected a version string"));
    return end_of_statement();
  }

  // Past the statement's last token: the next statement must start on a later line.
  Status end_of_statement() {
    std::uint64_t line = lexer_.token().start.line;
    QUARN_CHECK(lexer_.next());
    const Token& next = lexer_.token();
    if (next.kind != TokenKind::End && next.start.line == line)
      return std::unexpected(lexer_.error("expected the end of the line"));
    return {};
  }

  // Nothing when the current token is an absolute IRI; else the error.
  Status absolute_iri(const char* expected) {
    // Only checks and does not advance, so callers can still take the text from the current token.
    const Token& t = lexer_.token();
    if (t.kind != TokenKind::IriRef) return std::unexpected(lexer_.error(expected));
    if (!rdf::has_scheme(t.text))
      return std::unexpected(lexer_.error("relative IRI <" + t.text +
                                          "> (N-Triples and N-Quads need absolute IRIs)"));
    return {};
  }

  // The absolute IRI at the current token, as its text into `text`.
  Status iri_text(std::string& text, const char* expected) {
    QUARN_CHECK(absolute_iri(expected));
    // The text must be taken before next() moves on; the swap hands the caller's old buffer to the
    // token instead of copying.
    text.swap(lexer_.token().text);
    return lexer_.next();
  }

  Status iri(rdf::Term& out, const char* expected) {
    QUARN_CHECK(absolute_iri(expected));
    out.assign_node(rdf::TermType::Iri, lexer_.token().text);
    return lexer_.next();
  }

  Status subject(rdf::Term& out) {
    Token& t = lexer_.token();
    if (t.kind == TokenKind::BlankNodeLabel) {
      out.assign_node(rdf::TermType::BlankNode, t.text);
      return lexer_.next();
    }
    return iri(out, "expected a subject IRI or blank node");
  }

  Status object(rdf::Term& out, std::size_t depth) {
    Token& t = lexer_.token();
    switch (t.kind) {
      case TokenKind::BlankNodeLabel:
        return subject(out);
      case TokenKind::String:
        return literal(out);
      case TokenKind::OpenTripleTerm:
        return triple_term(out, depth);
      default:
        return iri(out, "expected an object");
    }
  }

  Status literal(rdf::Term& out) {
    Token& t = lexer_.token();
    // Refuses single-quoted and long strings before read_string_literal gets the token.
    if (t.long_string || t.quote != '"')
      return std::unexpected(lexer_.error("only \"...\" strings are allowed here"));
    // The callback reads the datatype through iri_text, so a relative datatype IRI fails as it
    // does in the other positions.
    return read_string_literal(lexer_, out, texts_, [this](std::string& datatype) {
      return iri_text(datatype, "expected a datatype IRI");
    });
  }

  Status triple_term(rdf::Term& out, std::size_t depth) {
    // A statement's object starts at depth 0 and each nested object adds 1, so MAX_NESTING levels
    // are accepted and the next one fails. This bounds the recursion between object and
    // triple_term; subjects cannot nest, since subject() takes no triple term.
    if (depth >= MAX_NESTING) return std::unexpected(lexer_.error("triple terms nest too deeply"));
    QUARN_CHECK(lexer_.next());
    // The parts are read into locals, and out is assigned only once the closing token has matched.
    rdf::Term s, p, o;
    QUARN_CHECK(subject(s));
    QUARN_CHECK(iri(p, "expected a predicate IRI"));
    QUARN_CHECK(object(o, depth + 1));
    QUARN_CHECK(lexer_.expect(TokenKind::CloseTripleTerm, "')>>'"));
    out = rdf::Term::triple(std::move(s), std::move(p), std::move(o));
    return {};
  }

  TurtleLexer lexer_;
  LiteralTexts texts_;
  bool quads_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<QuadParser> make_line_parser(RdfInput input, bool quads) {
  return std::make_unique<LineParser>(std::move(input), quads);
}

// With a start mark, error positions count from that place in the larger input.
std::unique_ptr<QuadParser> make_line_parser(RdfInput input, bool quads,
                                             const TextInput::Mark& start) {
  return std::make_unique<LineParser>(std::move(input), quads, start);
}

}  // namespace quarn::io
