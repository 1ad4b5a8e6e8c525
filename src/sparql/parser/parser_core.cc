/*
 * Gives the rest of the parser its token cursor, its failure path and its public entry points. The
 * current token is loaded on construction and one more can be buffered, so grammar code tests the
 * current token, optionally peeks once, and then consumes. A failed expectation throws with a byte
 * offset; run_parser catches it and converts the offset to a line and column, so callers get a
 * value, not an exception. The nesting and chain guards share the parser's counters and undo their
 * own additions when a scope ends, so the counters follow the constructs still open.
 */
#include <cctype>

#include "sparql/parser/parse.h"
#include "sparql/parser/parser.h"
#include "util/random.h"
#include "util/utf8.h"

namespace quarn::sparql::parser {

namespace {

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The unsigned char casts matter because std::tolower is undefined for negative values, which
  // bytes of non-ASCII text could become.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Names the current token for "found ..." messages; a string literal is named without its content.
std::string describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::End: return "the end of the text";
    case TokenKind::IriRef: return "<" + t.text + ">";
    case TokenKind::PrefixedName: return t.prefix + ":" + t.text;
    case TokenKind::BlankNodeLabel: return "_:" + t.text;
    case TokenKind::Var: return "?" + t.text;
    case TokenKind::String: return "a string";
    case TokenKind::LangTag: return "@" + t.text;
    default: return "\"" + t.text + "\"";
  }
}

}  // namespace

Parser::Parser(std::string_view text, std::optional<rdf::BaseIri> base)
    : lexer_(text), base_(std::move(base)) {
  advance();
}

Parser::DepthGuard::DepthGuard(Parser& p) : parser(p) {
  ++parser.height_;
  if (++parser.depth_ > MAX_NESTING_DEPTH || parser.height_ > MAX_TREE_HEIGHT) {
    // A constructor that throws gets no destructor call, so both counters are put back by hand
    // before failing.
    --parser.depth_, --parser.height_;
    parser.fail("the text nests more than " + std::to_string(MAX_NESTING_DEPTH) +
                " levels deep or chains more than " + std::to_string(MAX_TREE_HEIGHT) +
                " operations");
  }
}

void Parser::ChainGuard::link() {
  // The link is counted before the check, so if the check throws, the destructor subtracts exactly
  // what was added.
  ++links;
  if (++parser.height_ > MAX_TREE_HEIGHT)
    parser.fail("the text chains more than " + std::to_string(MAX_TREE_HEIGHT) + " operations");
}

void Parser::advance() {
  if (lookahead_) {
    current_ = std::move(*lookahead_);
    lookahead_.reset();
  } else {
    current_ = lexer_.next();
  }
}

// Fills the one-token buffer without moving the current token. The reference points into that
// buffer, so it must not be used after advance(), which moves the token out.
const Token& Parser::peek_token() {
  if (!lookahead_) lookahead_ = lexer_.next();
  return *lookahead_;
}

bool Parser::at_word(std::string_view keyword) const {
  return current_.kind == TokenKind::Word && equals_ignore_case(current_.text, keyword);
}

bool Parser::peek_word(std::string_view keyword) {
  const Token& next = peek_token();
  return next.kind == TokenKind::Word && equals_ignore_case(next.text, keyword);
}

// Punctuation is compared as a whole token, so "(" does not match the separate token "()", and
// "<<" does not match "<<(".
bool Parser::at_punct(std::string_view p) const {
  return current_.kind == TokenKind::Punct && current_.text == p;
}

bool Parser::accept_word(std::string_view keyword) {
  if (!at_word(keyword)) return false;
  advance();
  return true;
}

bool Parser::accept_punct(std::string_view p) {
  if (!at_punct(p)) return false;
  advance();
  return true;
}

void Parser::expect_word(std::string_view keyword) {
  if (!accept_word(keyword)) unexpected(keyword);
}

void Parser::expect_punct(std::string_view p) {
  if (!accept_punct(p)) unexpected("\"" + std::string(p) + "\"");
}

// Blames the current token; callers that have already moved past the culprit save its offset and
// use fail_at.
void Parser::fail(std::string message) const { fail_at(current_.offset, std::move(message)); }

void Parser::fail_at(std::size_t offset, std::string message) const {
  throw ParseFailure{offset, std::move(message)};
}

void Parser::unexpected(std::string_view wanted) const {
  fail("expected " + std::string(wanted) + ", found " + describe(current_));
}

std::string Parser::fresh_label() {
  if (random_labels_) {
    // Stored as written, so it must be unique across requests: 128 random bits in hex,
    // starting with a letter.
    static thread_local util::Random random;
    static constexpr char hex[] = "0123456789abcdef";
    std::string label;
    // Indexes 10 to 15 of the table are the letters a to f, so a remainder of 2 gives "c". The two
    // rounds below add 16 digits each, for a label of 33 characters.
    label.push_back(hex[10 + random.next_u64() % 6]);
    for (int i = 0; i < 2; ++i) {
      std::uint64_t bits = random.next_u64();
      for (int j = 0; j < 16; ++j, bits >>= 4) label.push_back(hex[bits & 15]);
    }
    return label;
  }
  // "#" never starts a written label, so generated labels never meet the query's own.
  return "#" + std::to_string(label_counter_++);
}

}  // namespace quarn::sparql::parser

namespace quarn::sparql {

std::string SyntaxError::to_string() const {
  return "line " + std::to_string(line) + " column " + std::to_string(column) + ": " + message;
}

namespace {

SyntaxError to_syntax_error(std::string_view text, const parser::ParseFailure& failure) {
  SyntaxError error{failure.message, 1, 1};
  std::size_t pos = 0;
  std::size_t end = std::min(failure.offset, text.size());
  while (pos < end) {
    if (text[pos] == '\n') {
      ++error.line;
      error.column = 1;
      ++pos;
      continue;
    }
    if (!util::decode_utf8(text, pos)) ++pos;
    ++error.column;
  }
  return error;
}

template <class Result, class Run>
std::expected<Result, SyntaxError> run_parser(std::string_view text,
                                              std::optional<std::string_view> base_iri, Run run) {
  if (!util::is_valid_utf8(text)) return std::unexpected(SyntaxError{"the text is not valid UTF-8", 1, 1});
  std::optional<rdf::BaseIri> base;
  if (base_iri) {
    auto parsed = rdf::BaseIri::parse(*base_iri);
    if (!parsed) return std::unexpected(SyntaxError{"invalid base IRI: " + parsed.error().message, 1, 1});
    base = std::move(*parsed);
  }
  // The parser is constructed inside the try because its constructor already reads the first
  // token.
  try {
    parser::Parser p(text, std::move(base));
    return run(p);
  } catch (const parser::ParseFailure& failure) {
    return std::unexpected(to_syntax_error(text, failure));
  }
}

}  // namespace

std::expected<Query, SyntaxError> parse_query(std::string_view text,
                                              std::optional<std::string_view> base_iri) {
  return run_parser<Query>(text, base_iri, [](parser::Parser& p) { return p.parse_query_unit(); });
}

std::expected<Update, SyntaxError> parse_update(std::string_view text,
                                                std::optional<std::string_view> base_iri) {
  return run_parser<Update>(text, base_iri,
                            [](parser::Parser& p) { return p.parse_update_unit(); });
}

}  // namespace quarn::sparql
