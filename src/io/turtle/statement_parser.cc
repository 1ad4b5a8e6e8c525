#include "io/turtle/statement_parser.h"

#include "util/error.h"

namespace quarn::io {

std::expected<std::optional<rdf::Quad>, RdfParseError> StatementParser::next_quad() {
  while (head_ == pending_.size()) {
    pending_.clear();
    head_ = 0;
    if (!started_) {
      started_ = true;
      QUARN_CHECK(lexer_.next());
    }
    QUARN_TRY(bool more, read_more());
    if (!more) return std::nullopt;
  }
  return std::move(pending_[head_++]);
}

}  // namespace quarn::io
