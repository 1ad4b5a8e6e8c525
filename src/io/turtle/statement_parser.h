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
  // Swaps the next quad with `quad`: the queue keeps `quad`'s buffers to copy the terms of a
  // later quad into, so that the subject and predicate a statement repeats are no new strings.
  std::expected<bool, RdfParseError> next_quad_into(rdf::Quad& quad) final;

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
  bool queued() const { return head_ < size_; }
  // Queues s p o in the graph being read, into the place of a quad handed out before when
  // there is one.
  void queue(const rdf::Term& s, const rdf::Term& p, rdf::Term o) {
    if (size_ == pending_.size()) pending_.emplace_back();
    rdf::Quad& quad = pending_[size_];
    quad.subject = s;
    quad.predicate = p;
    quad.object = std::move(o);
    quad.graph_name = graph_;
    ++size_;
  }

  TurtleLexer lexer_;
  TermReader terms_;
  std::optional<rdf::Term> graph_;  // the graph statements go to (absent: the default graph)

 private:
  // Reads on until a quad is queued; false at the end of the input.
  std::expected<bool, RdfParseError> fill();

  bool started_ = false;
  // The quads of the statement being read are the first size_, from head_ on not handed out;
  // the places past size_ keep the buffers of quads handed out before.
  std::vector<rdf::Quad> pending_;
  std::size_t size_ = 0;
  std::size_t head_ = 0;
};

}  // namespace quarn::io
