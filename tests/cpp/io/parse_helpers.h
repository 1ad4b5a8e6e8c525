#pragma once
// Reading a whole document held in memory through the reader, and a source that serves it in
// small reads.
#include <algorithm>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "io/quad_parser.h"
#include "io/rdf_reader.h"
#include "rdf/ntriples.h"

namespace quarn::io::testing {

// Hands out the text `step` bytes per read, so that tokens straddle reads.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
  std::expected<std::size_t, ReadError> read(char* out, std::size_t size) override {
    std::size_t n = std::min({size, step_, text_.size() - at_});
    std::memcpy(out, text_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t step_;
  std::size_t at_ = 0;
};

inline std::expected<std::vector<rdf::Quad>, RdfParseError> parse_all(
    RdfFormat format, RdfInput input, std::optional<std::string> base = std::nullopt,
    bool fresh = false) {
  RdfReader reader(format, std::move(base), fresh, std::move(input));
  std::vector<rdf::Quad> quads;
  for (;;) {
    auto quad = reader.next_quad();
    if (!quad) return std::unexpected(quad.error());
    if (!*quad) return quads;
    quads.push_back(std::move(**quad));
  }
}

inline std::expected<std::vector<rdf::Quad>, RdfParseError> parse_text(
    RdfFormat format, const std::string& text, std::optional<std::string> base = std::nullopt,
    bool fresh = false) {
  return parse_all(format, memory_input(text), std::move(base), fresh);
}

// What a parser hands out until its end or its first error.
struct Drained {
  std::vector<rdf::Quad> quads;
  std::optional<RdfParseError> error;
};

inline Drained drain(QuadParser& parser) {
  Drained out;
  for (;;) {
    auto quad = parser.next_quad();
    if (!quad) {
      out.error = quad.error();
      return out;
    }
    if (!*quad) return out;
    out.quads.push_back(std::move(**quad));
  }
}

// The quads as N-Quads lines, in order.
inline std::string nquads(const std::vector<rdf::Quad>& quads) {
  std::string out;
  for (const rdf::Quad& q : quads) out += rdf::to_nquads(q) + "\n";
  return out;
}

}  // namespace quarn::io::testing
