#pragma once
// The read buffer of the text parsers: pulls the input in READ_STEP steps, keeps the bytes from
// the start of the current token on (never more than MAX_BUFFER of them) and tracks lines and
// columns for error positions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/parse_error.h"
#include "io/rdf_input.h"

namespace quarn::io {

class TextInput {
 public:
  static constexpr int END = -1;

  struct Mark;
  // `start`: where the input's first byte stands in a larger input (a line's start).
  explicit TextInput(RdfInput input, const Mark& start);
  explicit TextInput(RdfInput input);

  // The byte `ahead` places past the current one, or END at the end of the input (or once a
  // read failed: see failure()).
  int peek(std::size_t ahead = 0) {
    if (pos_ + ahead < end_) return static_cast<unsigned char>(buffer_[pos_ + ahead]);
    return peek_slow(ahead);
  }
  void advance(std::size_t n = 1) { pos_ += n; }
  // Advances past a '\n' that peek(0) showed.
  void advance_newline() {
    ++pos_;
    ++line_;
    line_start_ = base_ + pos_;
  }
  // Advances past a '\r' that peek(0) showed. A lone CR ends a line as a '\n' does; a CR
  // before a '\n' is part of that line end, counted at the '\n'.
  void advance_return() {
    ++pos_;
    if (peek() == '\n') return;
    ++line_;
    line_start_ = base_ + pos_;
  }
  // Advances past the '\n' or '\r' that peek(0) showed.
  void advance_line_end(int c) {
    if (c == '\n')
      advance_newline();
    else
      advance_return();
  }

  // Bytes available from the current one on without reading (a window into the buffer, valid
  // until the next peek past it).
  const char* data() const { return buffer_.get() + pos_; }
  std::size_t available() const { return end_ - pos_; }

  // The current token starts here: the bytes before it may be dropped.
  void mark_token() { keep_ = pos_; }

  // A cheap record of the current place; its column is worked out only when an error needs it.
  struct Mark {
    std::uint64_t line = 0;
    std::uint64_t line_start = 0;
    std::uint64_t offset = 0;
  };
  Mark mark() const { return Mark{line_, line_start_, base_ + pos_}; }
  // The column counts characters while the mark's own byte is still buffered, bytes otherwise.
  TextPosition position_of(const Mark& mark) const;
  TextPosition position() const { return position_of(mark()); }

  // Why the input ended early: a read error or the buffer cap.
  const std::optional<RdfParseError>& failure() const { return failure_; }

 private:
  int peek_slow(std::size_t ahead);
  bool fill();
  // The column of buffer_[at], which lies at or before the current place.
  std::uint64_t column_at(std::size_t at) const;

  RdfInput input_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t keep_ = 0;
  bool eof_ = false;
  std::optional<RdfParseError> failure_;
  std::uint64_t base_ = 0;        // input offset of buffer_[0]
  std::uint64_t line_ = 0;
  std::uint64_t line_start_ = 0;  // input offset where the current line starts
  std::uint64_t base_column_ = 0; // column of buffer_[0] in its line
};

}  // namespace quarn::io
