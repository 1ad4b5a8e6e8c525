/*
 * Turns tokens into RDF terms and keeps the base and the prefix table that later IRIs depend on.
 * Each reader starts with its first token current and, on success, leaves the lexer at the token
 * after what it read. Since next() overwrites the one shared token, its text is moved or copied
 * out before the lexer goes on.
 */
#include "io/turtle/term_reader.h"

#include "rdf/vocab.h"
#include "util/error.h"

namespace quarn::io {

TermReader::Status TermReader::prefix_directive() {
  QUARN_CHECK(lexer_.next());
  Token& t = lexer_.token();
  // A bare prefix is a PrefixedName with an empty local part: 'ex:' passes, 'ex:a' does not.
  if (t.kind != TokenKind::PrefixedName || !t.local.empty())
    return fail("expected a prefix name ending in ':'");
  std::string prefix = std::move(t.text);
  QUARN_CHECK(lexer_.next());
  if (t.kind != TokenKind::IriRef) return fail("expected an IRI");
  QUARN_TRY(std::string iri, resolve(t.text));
  // A prefix declared again replaces the earlier one; names already expanded keep their text.
  prefixes_[std::move(prefix)] = std::move(iri);
  return lexer_.next();
}

TermReader::Status TermReader::base_directive() {
  QUARN_CHECK(lexer_.next());
  Token& t = lexer_.token();
  if (t.kind != TokenKind::IriRef) return fail("expected an IRI");
  QUARN_TRY(std::string iri, resolve(t.text));
  // The reference was resolved against the old base first, so a relative one works once a base is
  // set. Prefixes recorded earlier stay as they are.
  auto base = rdf::BaseIri::parse(iri);
  if (!base) return fail("invalid base IRI <" + iri + ">: " + base.error().message);
  base_ = std::move(*base);
  return lexer_.next();
}

TermReader::TermResult TermReader::iri() {
  std::string text;
  QUARN_CHECK(iri_text(text));
  return rdf::Term::iri(std::move(text));
}

TermReader::Status TermReader::iri_text(std::string& text) {
  Token& t = lexer_.token();
  if (t.kind == TokenKind::PrefixedName) {
    auto it = prefixes_.find(t.text);
    if (it == prefixes_.end()) return fail("undefined prefix '" + t.text + ":'");
    text.reserve(it->second.size() + t.local.size());
    text.assign(it->second).append(t.local);
  } else if (t.kind == TokenKind::IriRef) {
    QUARN_TRY(text, resolve(t.text));
  } else {
    return fail("expected an IRI");
  }
  return lexer_.next();
}

TermReader::TermResult TermReader::blank_node() {
  // The kind is not checked here: the caller must be at a blank node label.
  rdf::Term term = rdf::Term::blank_node(std::move(lexer_.token().text));
  QUARN_CHECK(lexer_.next());
  return term;
}

TermReader::TermResult TermReader::literal(const char* expected) {
  Token& t = lexer_.token();
  switch (t.kind) {
    case TokenKind::Integer:
      return number(rdf::ns::XSD_INTEGER);
    case TokenKind::Decimal:
      return number(rdf::ns::XSD_DECIMAL);
    case TokenKind::Double:
      return number(rdf::ns::XSD_DOUBLE);
    case TokenKind::Name:
      // Booleans go through number() too: it only pairs the token's text, as written, with a
      // datatype.
      if (t.text == "true" || t.text == "false") return number(rdf::ns::XSD_BOOLEAN);
      return fail("unexpected '" + t.text + "'");
    case TokenKind::String:
      break;
    case TokenKind::End:
      return fail("unexpected end of input");
    default:
      return fail(std::string("expected ") + expected);
  }
  QUARN_CHECK(read_string_literal(lexer_, literal_, texts_, [this](std::string& datatype) -> Status {
    TokenKind k = lexer_.token().kind;
    if (k != TokenKind::IriRef && k != TokenKind::PrefixedName) return fail("expected a datatype IRI");
    return iri_text(datatype);
  }));
  return literal_;
}

TermReader::TermResult TermReader::number(std::string_view datatype) {
  rdf::Term term =
      rdf::Term::typed_literal(std::move(lexer_.token().text), std::string(datatype));
  QUARN_CHECK(lexer_.next());
  return term;
}

std::expected<std::string, RdfParseError> TermReader::resolve(const std::string& reference) {
  if (base_) {
    auto resolved = base_->resolve(reference);
    if (!resolved) return fail("invalid IRI <" + reference + ">: " + resolved.error().message);
    return std::move(*resolved);
  }
  // Without a base nothing can be completed, so the reference must have a scheme and be valid as
  // it stands: 'a/b' fails here.
  if (!rdf::has_scheme(reference))
    return fail("relative IRI <" + reference + "> without a base IRI");
  if (auto valid = rdf::validate_absolute_iri(reference); !valid)
    return fail("invalid IRI <" + reference + ">: " + valid.error().message);
  return reference;
}

}  // namespace quarn::io
