/*
 * Hands out queued quads one per call, calling read_more() for more only once the queue is empty.
 */
#include "io/turtle/statement_parser.h"

#include <utility>

#include "util/error.h"

namespace quarn::io {

std::expected<bool, RdfParseError> StatementParser::fill() {
  while (head_ == size_) {
    // Both go back to 0 before read_more(), so that queue() refills the places from the front and
    // reuses their buffers.
    size_ = 0;
    head_ = 0;
    if (!started_) {
      started_ = true;
      QUARN_CHECK(lexer_.next());
    }
    QUARN_TRY(bool more, read_more());
    if (!more) return false;
  }
  return true;
}

std::expected<std::optional<rdf::Quad>, RdfParseError> StatementParser::next_quad() {
  QUARN_TRY(bool more, fill());
  if (!more) return std::nullopt;
  return std::move(pending_[head_++]);
}

std::expected<bool, RdfParseError> StatementParser::next_quad_into(rdf::Quad& quad) {
  QUARN_TRY(bool more, fill());
  if (!more) return false;
  std::swap(quad, pending_[head_++]);
  return true;
}

}  // namespace quarn::io
