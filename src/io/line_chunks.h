#pragma once
// Cutting a line-based input (N-Triples, N-Quads) into chunks of whole lines that threads parse
// apart, and the input that continues one parse from any chunk on.
//
// The chunker reads its input as TextInput does (READ_STEP bytes a read), so that the bytes
// it has before a read error are those a parser reading the input itself would have had.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/rdf_input.h"
#include "io/text_input.h"

namespace quarn::io {

// Whole lines: the bytes from a line's start through a line end, a LF, a CR or a CRLF (only the
// input's last chunk may end without one), and the place of their first byte.
struct LineChunk {
  std::shared_ptr<const std::string> bytes;
  TextInput::Mark start;
};

class LineChunker {
 public:
  // Chunks of at least `target` bytes (but the last), cut after the first line end from there
  // on (never between the CR and the LF of a CRLF).
  LineChunker(RdfInput input, std::size_t target);

  // The next chunk; nothing at the end of the input, and also once the chunker stopped early
  // (stopped()).
  std::optional<LineChunk> next();
  // A read failed, or a line grew past MAX_BUFFER bytes: what follows the chunks handed out
  // must be parsed in one piece (rest()), where the parser meets the failure itself.
  bool stopped() const { return stopped_; }
  // Where the bytes not yet handed out start.
  TextInput::Mark position() const { return TextInput::Mark{line_, offset_, offset_}; }

  // The input from `chunks` on (consecutive chunks, the last one the latest handed out, or none):
  // their bytes, the bytes read past them, then the rest of the input or the read error the
  // chunker met. The chunker is spent.
  RdfInput rest(std::vector<LineChunk> chunks);

 private:
  // The size of the chunk that ends at the first line end from `from` on, when carry_ shows
  // all of that line end.
  std::optional<std::size_t> line_end(std::size_t from) const;
  LineChunk take(std::size_t size);

  RdfInput input_;
  std::size_t target_;
  std::string carry_;              // bytes read and not handed out
  std::size_t searched_ = 0;       // carry_ holds no line end from target_ - 1 to here
  std::uint64_t line_ = 0;         // line and input offset of carry_'s first byte
  std::uint64_t offset_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  std::optional<ReadError> failure_;
};

}  // namespace quarn::io
