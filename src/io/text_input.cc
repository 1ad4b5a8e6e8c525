#include "io/text_input.h"

#include <cstring>

#include "io/quad_parser.h"

namespace quarn::io {
namespace {

std::uint64_t count_chars(const char* begin, const char* end) {
  std::uint64_t n = 0;
  for (const char* p = begin; p < end; ++p)
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

TextInput::TextInput(RdfInput input) : input_(std::move(input)) {}

TextInput::TextInput(RdfInput input, const Mark& start)
    : input_(std::move(input)),
      base_(start.offset),
      line_(start.line),
      line_start_(start.line_start),
      base_column_(start.offset - start.line_start) {}

int TextInput::peek_slow(std::size_t ahead) {
  while (pos_ + ahead >= end_) {
    if (eof_ || failure_ || !fill()) return END;
  }
  return static_cast<unsigned char>(buffer_[pos_ + ahead]);
}

bool TextInput::fill() {
  // Drop the consumed bytes from the front.
  if (keep_ > 0) {
    base_column_ = column_at(keep_);
    std::memmove(buffer_.get(), buffer_.get() + keep_, end_ - keep_);
    base_ += keep_;
    pos_ -= keep_;
    end_ -= keep_;
    keep_ = 0;
  }
  if (end_ >= MAX_BUFFER) {
    failure_ = RdfParseError::buffer_limit(MAX_BUFFER, position());
    return false;
  }
  std::size_t step = std::min(READ_STEP, MAX_BUFFER - end_);
  if (end_ + step > capacity_) {
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 2 * READ_STEP);
    capacity = std::min(std::max(capacity, end_ + step), MAX_BUFFER);
    auto grown = std::make_unique<char[]>(capacity);
    if (end_ > 0) std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  auto n = input_->read(buffer_.get() + end_, step);
  if (!n) {
    failure_ = RdfParseError::io(n.error().message);
    return false;
  }
  if (*n == 0) {
    eof_ = true;
    return false;
  }
  end_ += *n;
  return true;
}

std::uint64_t TextInput::column_at(std::size_t at) const {
  const char* buffer = buffer_.get();
  if (line_start_ <= base_ + at) return position_of(Mark{line_, line_start_, base_ + at}).column;
  // `at` lies on an earlier line than the current one: find where that line starts, which is
  // after the last line end before `at` (a CR directly before a LF is part of that LF's end).
  for (std::size_t i = at; i-- > 0;) {
    char c = buffer[i];
    if (c == '\n' || (c == '\r' && !(i + 1 < end_ && buffer[i + 1] == '\n')))
      return count_chars(buffer + i + 1, buffer + at);
  }
  return base_column_ + count_chars(buffer, buffer + at);
}

TextPosition TextInput::position_of(const Mark& m) const {
  std::uint64_t column = m.offset - m.line_start;
  const char* buffer = buffer_.get();
  if (m.offset >= base_ && m.offset <= base_ + end_) {
    const char* at = buffer + (m.offset - base_);
    // A line that started before the buffer runs through its first byte, whose column is kept.
    if (m.line_start >= base_)
      column = count_chars(buffer + (m.line_start - base_), at);
    else
      column = base_column_ + count_chars(buffer, at);
  }
  return TextPosition{m.line, column, m.offset};
}

}  // namespace quarn::io
