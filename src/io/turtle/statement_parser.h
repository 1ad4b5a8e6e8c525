#pragma once
// The frame of the Turtle-family parsers (Turtle, TriG, N3): one lexer and term reader over the
// input, and the quads of the statement being read, handed out one per call.
#include <optional>
#include <vector>

#include "io/quad_parser.h"
#include "io/turtle/term_reader.h"
#include "io/turtle/turtle_lexer.h"

namespace quarn::io {

class StatementParser : public QuadParser {
 public:
  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() final;

 protected:
  using Status = std::expected<void, RdfParseError>;

  // `n3`: the lexer also reads the N3 tokens.
  StatementParser(RdfInput input, bool n3, std::optional<rdf::BaseIri> base)
      : lexer_(std::move(input), n3), terms_(lexer_, std::move(base)) {}

  // Reads on (a statement, or part of one); false at the end of the input. Called while
  // nothing is queued.
  virtual std::expected<bool, RdfParseError> read_more() = 0;

  Token& tok() { return lexer_.token(); }
  Status advance() { return lexer_.next(); }
  std::unexpected<RdfParseError> fail(std::string message) {
    return std::unexpected(lexer_.error(std::move(message)));
  }
  bool queued() const { return head_ < pending_.size(); }
  // Queues s p o in the graph being read.
  void queue(rdf::Term s, rdf::Term p, rdf::Term o) {
    pending_.push_back(rdf::Quad{std::move(s), std::move(p), std::move(o), graph_});
  }

  TurtleLexer lexer_;
  TermReader terms_;
  std::optional<rdf::Term> graph_;  // the graph statements go to (absent: the default graph)

 private:
  bool started_ = false;
  std::vector<rdf::Quad> pending_;
  std::size_t head_ = 0;
};

}  // namespace quarn::io
