// Prologue, IRIs, variables, literals and blank nodes.
#include "rdf/language_tag.h"
#include "rdf/vocab.h"
#include "sparql/parser/parser.h"

namespace quarn::sparql::parser {

// Reads BASE, PREFIX and VERSION declarations in any order and number, and stops at the first
// other token without consuming it. Each declaration takes effect at once. An update calls this
// again after each ";", and base_ and prefixes_ carry over from one call to the next.
void Parser::parse_prologue() {
  while (true) {
    if (at_word("BASE")) {
      advance();
      if (current_.kind != TokenKind::IriRef) unexpected("an IRI after BASE");
      // A new base may itself be relative, in which case it is resolved against the base in force
      // so far.
      std::string iri = resolve(current_.text, current_.offset);
      auto parsed = rdf::BaseIri::parse(iri);
      if (!parsed) fail("invalid base IRI: " + parsed.error().message);
      base_ = std::move(*parsed);
      advance();
    } else if (at_word("PREFIX")) {
      advance();
      // The token holds the part before the colon in prefix and the rest in text, so ex: passes
      // and ex:a is refused.
      if (current_.kind != TokenKind::PrefixedName || !current_.text.empty())
        unexpected("a prefix name ending in \":\"");
      std::string prefix = current_.prefix;
      advance();
      if (current_.kind != TokenKind::IriRef) unexpected("an IRI after the prefix name");
      // The IRI is made absolute now, so a later BASE does not change it. Declaring the prefix
      // again replaces the entry, while names already parsed keep their old expansion.
      prefixes_[prefix] = resolve(current_.text, current_.offset);
      advance();
    } else if (at_word("VERSION")) {
      advance();
      if (current_.kind != TokenKind::String) unexpected("a version string");
      // Only the short quoted forms are allowed: the token's first characters say which.
      std::string_view raw = lexer_.input().substr(current_.offset, 3);
      // A short string such as "1.2" starts with one quote and then text, so its first three
      // characters never equal three quotes.
      if (raw == "\"\"\"" || raw == "'''") fail("a version is a short string");
      advance();
    } else {
      return;
    }
  }
}

// Returns an absolute IRI. A reference with a scheme is validated and returned as written, and any
// other one needs a base. Failures are reported at the given offset.
std::string Parser::resolve(std::string_view reference, std::size_t offset) const {
  if (rdf::has_scheme(reference)) {
    if (auto valid = rdf::validate_absolute_iri(reference); !valid)
      fail_at(offset, "invalid IRI <" + std::string(reference) + ">: " + valid.error().message);
    return std::string(reference);
  }
  if (!base_) fail_at(offset, "relative IRI <" + std::string(reference) + "> without a base IRI");
  auto resolved = base_->resolve(reference);
  if (!resolved)
    fail_at(offset, "invalid IRI <" + std::string(reference) + ">: " + resolved.error().message);
  return std::move(*resolved);
}

bool Parser::at_iri() const {
  return current_.kind == TokenKind::IriRef || current_.kind == TokenKind::PrefixedName;
}

// Reads a full or prefixed IRI. A prefixed name is expanded by joining the declared IRI and the
// local part, with no step through resolve(), since that was done at the declaration.
std::string Parser::parse_iri() {
  if (current_.kind == TokenKind::IriRef) {
    std::string iri = resolve(current_.text, current_.offset);
    advance();
    return iri;
  }
  if (current_.kind == TokenKind::PrefixedName) {
    auto it = prefixes_.find(current_.prefix);
    if (it == prefixes_.end()) fail("undeclared prefix \"" + current_.prefix + ":\"");
    std::string iri = it->second + current_.text;
    advance();
    return iri;
  }
  unexpected("an IRI");
}

Variable Parser::parse_var() {
  if (current_.kind != TokenKind::Var) unexpected("a variable");
  Variable v{current_.text};
  advance();
  return v;
}

TermPattern Parser::parse_var_or_iri() {
  if (current_.kind == TokenKind::Var) return TermPattern{parse_var()};
  return TermPattern{rdf::Term::iri(parse_iri())};
}

std::string Parser::parse_verb_iri_or_a() {
  // Compares the exact text, so only the lower-case letter is the short form of rdf:type.
  if (current_.kind == TokenKind::Word && current_.text == "a") {
    advance();
    return std::string(rdf::ns::RDF_TYPE);
  }
  return parse_iri();
}

bool Parser::at_literal() const {
  switch (current_.kind) {
    case TokenKind::String:
    case TokenKind::Integer:
    case TokenKind::Decimal:
    case TokenKind::Double:
      return true;
    case TokenKind::Word:
      // Booleans have no token kind of their own and arrive as words, so they are recognised by
      // their text.
      return at_word("true") || at_word("false");
    default:
      return false;
  }
}

// The token kind chooses the datatype and the text is kept as written, so 01 stays "01".
// parse_literal() sends every token here that is neither boolean nor string, so this is also where
// a non-literal is refused.
rdf::Term Parser::parse_numeric_literal() {
  std::string_view datatype;
  switch (current_.kind) {
    case TokenKind::Integer: datatype = rdf::ns::XSD_INTEGER; break;
    case TokenKind::Decimal: datatype = rdf::ns::XSD_DECIMAL; break;
    case TokenKind::Double: datatype = rdf::ns::XSD_DOUBLE; break;
    default: unexpected("a number");
  }
  rdf::Term t = rdf::Term::typed_literal(current_.text, std::string(datatype));
  advance();
  return t;
}

rdf::Term Parser::parse_literal() {
  if (at_word("true") || at_word("false")) {
    bool value = at_word("true");
    advance();
    return rdf::Term::typed_literal(value ? "true" : "false", std::string(rdf::ns::XSD_BOOLEAN));
  }
  if (current_.kind != TokenKind::String) return parse_numeric_literal();
  std::string lexical = current_.text;
  advance();
  if (current_.kind == TokenKind::LangTag) {
    std::string tag = current_.text;
    rdf::Direction direction = rdf::Direction::None;
    // A base direction follows the language after two dashes: for ar--rtl, dashes is 2, dir is
    // "rtl" and tag is cut to "ar". The cut comes before the validity check, which sees the
    // language part alone.
    if (auto dashes = tag.find("--"); dashes != std::string::npos) {
      std::string dir = tag.substr(dashes + 2);
      if (dir == "ltr") {
        direction = rdf::Direction::Ltr;
      } else if (dir == "rtl") {
        direction = rdf::Direction::Rtl;
      } else {
        fail("unknown base direction \"" + dir + "\"");
      }
      tag.resize(dashes);
    }
    if (!rdf::is_valid_language_tag(tag)) fail("invalid language tag \"" + tag + "\"");
    advance();
    // Tags compare without regard to case; like the RDF readers, keep them in lower case.
    return rdf::Term::lang_literal(std::move(lexical), rdf::lowercase_language_tag(tag), direction);
  }
  if (accept_punct("^^")) {
    // Saved because parse_iri() moves past the datatype before it can be checked.
    std::size_t at = current_.offset;
    std::string datatype = parse_iri();
    if (datatype == rdf::ns::RDF_LANG_STRING || datatype == rdf::ns::RDF_DIR_LANG_STRING)
      fail_at(at, "a literal with a language tag cannot be written with ^^");
    return rdf::Term::typed_literal(std::move(lexical), std::move(datatype));
  }
  return rdf::Term::literal(std::move(lexical));
}

// Makes a blank node from a written label and enforces where that label may be used again.
// random_labels_ is tested first because INSERT DATA sets in_template_ as well, and its labels
// would otherwise go unrecorded.
rdf::Term Parser::blank_node(std::string_view label, std::size_t offset) {
  std::string key(label);
  if (random_labels_) {
    // INSERT DATA: a label belongs to one operation of the request.
    auto [it, added] = data_labels_.try_emplace(key, data_operation_);
    if (!added && it->second != data_operation_)
      fail_at(offset, "blank node _:" + key + " is used in two data operations");
  } else if (!in_template_) {
    // The first use stores the current pattern's number and try_emplace leaves an existing entry
    // alone. A label stored under scope 3 and met again under scope 4 therefore fails, while a
    // repeat within scope 3 is fine.
    auto [it, added] = label_scopes_.try_emplace(key, bgp_scope_);
    if (!added && it->second != bgp_scope_)
      fail_at(offset, "blank node _:" + key + " is used in two basic graph patterns");
  }
  return rdf::Term::blank_node(std::move(key));
}

rdf::Term Parser::fresh_blank_node() { return rdf::Term::blank_node(fresh_label()); }

}  // namespace quarn::sparql::parser
