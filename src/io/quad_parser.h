#pragma once
// The contract between the multi-format reader and the parser of each syntax.
//
// A parser owns its input and hands out one quad per call. Text syntaxes pull the input in
// steps of READ_STEP bytes and never hold more than MAX_BUFFER unconsumed bytes (past that they
// fail with RdfParseError::buffer_limit: "Reached the buffer maximal size of 16777216" at a line
// and column); the RDF/XML parser bounds its tokens, texts and literals alike. Parsers run
// strictly, start with an empty prefix table and keep input blank-node labels as written (the
// reader renames them). Nesting (collections, property lists, triple terms, formulae, XML
// elements, JSON arrays and objects) is bounded by MAX_NESTING: deeper input is a syntax
// error, never a stack overflow.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>

#include "io/parse_error.h"
#include "io/rdf_input.h"
#include "io/text_input.h"
#include "rdf/iri.h"
#include "rdf/term.h"

namespace quarn::io {

inline constexpr std::size_t READ_STEP = 4096;
inline constexpr std::size_t MAX_BUFFER = 16777216;
inline constexpr std::size_t MAX_NESTING = 1000;

class QuadParser {
 public:
  virtual ~QuadParser() = default;
  // The next quad (triples in the default graph), nothing at the end of the input, or the
  // error that stops the parse. Not called again after the end or an error.
  virtual std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() = 0;
  // The same into `quad`, whose buffers a parser may keep filling instead of allocating terms
  // anew (a load's batches come back to be filled again): true when a quad was read, false
  // at the end (`quad` then holds anything). Also not called again after the end or an error.
  virtual std::expected<bool, RdfParseError> next_quad_into(rdf::Quad& quad) {
    auto next = next_quad();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) return false;
    quad = std::move(**next);
    return true;
  }
};

// What every parser but the N-Triples/N-Quads one is given.
struct ParserOptions {
  std::optional<rdf::BaseIri> base;  // against which relative IRI references resolve
};

// Each parser is defined beside its syntax family (io/turtle/, io/rdfxml/, io/jsonld/).
// N-Triples (graph terms refused) or N-Quads (`quads`: graph terms accepted).
std::unique_ptr<QuadParser> make_line_parser(RdfInput input, bool quads);
// The same over a part of a larger input that starts at `start` (a line's start): positions
// in errors are those of the larger input.
std::unique_ptr<QuadParser> make_line_parser(RdfInput input, bool quads,
                                             const TextInput::Mark& start);
// Turtle (graph blocks refused) or TriG (`trig`: graph blocks accepted).
std::unique_ptr<QuadParser> make_turtle_parser(RdfInput input, ParserOptions options, bool trig);

// The N3 parser checks each statement's terms itself (subject, predicate, object in that order)
// and fails with RdfParseError::Message and the fixed texts for variables, literals and
// triple terms in positions RDF does not allow.
std::unique_ptr<QuadParser> make_n3_parser(RdfInput input, ParserOptions options);
// RDF/XML reads its input through an 8192-byte buffered reader of its own.
std::unique_ptr<QuadParser> make_rdfxml_parser(RdfInput input, ParserOptions options);
std::unique_ptr<QuadParser> make_jsonld_parser(RdfInput input, ParserOptions options);

}  // namespace quarn::io
