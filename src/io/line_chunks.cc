#include "io/line_chunks.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "io/quad_parser.h"

namespace quarn::io {
namespace {

// The bytes of some chunks, then more bytes, then an inner input or a read error.
class ChainSource final : public ByteSource {
 public:
  ChainSource(std::vector<std::shared_ptr<const std::string>> pieces, RdfInput rest,
              std::optional<ReadError> failure)
      : pieces_(std::move(pieces)), rest_(std::move(rest)), failure_(std::move(failure)) {}

  // Fills `out` from as many pieces as it holds, as one read of the whole input would: the
  // parser's buffer then holds the same bytes, and an error's columns (counted in characters
  // only over buffered bytes) come out as a parse of the whole input gives them. The inner
  // input is read only by a call that found no piece left, since its read may wait.
  std::expected<std::size_t, ReadError> read(char* out, std::size_t size) override {
    std::size_t filled = 0;
    while (next_ < pieces_.size() && filled < size) {
      const std::string& piece = *pieces_[next_];
      if (at_ < piece.size()) {
        std::size_t n = std::min(size - filled, piece.size() - at_);
        std::memcpy(out + filled, piece.data() + at_, n);
        at_ += n;
        filled += n;
        continue;
      }
      pieces_[next_++].reset();
      at_ = 0;
    }
    if (filled > 0) return filled;
    if (failure_) return std::unexpected(*failure_);
    if (!rest_) return 0;
    return rest_->read(out, size);
  }

 private:
  std::vector<std::shared_ptr<const std::string>> pieces_;
  std::size_t next_ = 0;
  std::size_t at_ = 0;
  RdfInput rest_;
  std::optional<ReadError> failure_;
};

// The lines that `bytes` ends: each LF, and each CR that no LF follows (a CRLF is one line
// end). The bytes never stop between the CR and the LF of a CRLF.
std::uint64_t count_line_ends(std::string_view bytes) {
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  for (std::size_t i = bytes.find('\r'); i != std::string_view::npos; i = bytes.find('\r', i + 1))
    if (i + 1 == bytes.size() || bytes[i + 1] != '\n') ++lines;
  return lines;
}

}  // namespace

LineChunker::LineChunker(RdfInput input, std::size_t target)
    : input_(std::move(input)), target_(std::max<std::size_t>(target, 1)) {}

std::optional<LineChunk> LineChunker::next() {
  for (;;) {
    if (stopped_) return std::nullopt;
    if (carry_.size() >= target_) {
      std::size_t from = std::max(target_ - 1, searched_);
      if (std::optional<std::size_t> end = line_end(from)) return take(*end);
      searched_ = carry_.size() - (carry_.ends_with('\r') ? 1 : 0);
      if (carry_.size() - target_ > MAX_BUFFER) {
        stopped_ = true;  // a parser meets the line's end, or the buffer cap, itself
        return std::nullopt;
      }
    }
    if (ended_) {
      if (carry_.empty()) return std::nullopt;
      return take(carry_.size());
    }
    std::size_t held = carry_.size();
    carry_.resize(held + READ_STEP);
    auto n = input_->read(carry_.data() + held, READ_STEP);
    carry_.resize(held + (n ? *n : 0));
    if (!n) {
      failure_ = std::move(n.error());
      stopped_ = true;
      return std::nullopt;
    }
    if (*n == 0) ended_ = true;
  }
}

std::optional<std::size_t> LineChunker::line_end(std::size_t from) const {
  const char* begin = carry_.data();
  const char* end = begin + carry_.size();
  const char* at = std::find_if(begin + from, end, [](char c) { return c == '\n' || c == '\r'; });
  if (at == end) return std::nullopt;
  if (*at == '\n') return at - begin + 1;
  if (at + 1 < end) return at - begin + (at[1] == '\n' ? 2 : 1);
  // A CR at the end of what was read: a LF may follow it in the next read.
  if (ended_) return carry_.size();
  return std::nullopt;
}

LineChunk LineChunker::take(std::size_t size) {
  LineChunk chunk{std::make_shared<const std::string>(carry_.data(), size), position()};
  line_ += count_line_ends(std::string_view(carry_.data(), size));
  offset_ += size;
  carry_.erase(0, size);
  searched_ = 0;
  return chunk;
}

RdfInput LineChunker::rest(std::vector<LineChunk> chunks) {
  std::vector<std::shared_ptr<const std::string>> pieces;
  pieces.reserve(chunks.size() + 1);
  for (LineChunk& chunk : chunks) pieces.push_back(std::move(chunk.bytes));
  if (!carry_.empty()) pieces.push_back(std::make_shared<const std::string>(std::move(carry_)));
  carry_.clear();
  RdfInput rest = ended_ || failure_ ? nullptr : std::move(input_);
  return std::make_unique<ChainSource>(std::move(pieces), std::move(rest), std::move(failure_));
}

}  // namespace quarn::io
