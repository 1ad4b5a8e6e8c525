#pragma once
// TextPieces: many texts built by appending at once (a GROUP_CONCAT's text per group), each kept
// as a chain of pieces in blocks that are only ever appended to, so that dropping them frees a
// few blocks rather than one allocation per text. A text is a small handle (its first and last
// piece and its size); joined() copies its pieces out in order. A failed allocation leaves
// every text as it was.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::util {

class TextPieces {
 public:
  // A text's handle: empty until something is appended.
  struct Text {
    std::uint64_t first = NONE;
    std::uint64_t last = NONE;
    std::size_t size = 0;
  };

  TextPieces() = default;
  TextPieces(const TextPieces&) = delete;
  TextPieces& operator=(const TextPieces&) = delete;

  // Appends a, then b, to the text.
  void append(Text& text, std::string_view a, std::string_view b = {});
  // The text whole.
  std::string joined(const Text& text) const;

 private:
  static constexpr std::uint64_t NONE = ~std::uint64_t{0};
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;
  // A piece: the place of the next piece of its text (NONE for the last), its length, its bytes.
  static constexpr std::size_t HEADER = sizeof(std::uint64_t) + sizeof(std::uint32_t);

  char* at(std::uint64_t place) const { return blocks_[place >> 32].get() + (place & 0xffffffffu); }

  // Blocks of BLOCK bytes, or of one piece longer than that, not zeroed (a few short texts
  // touch only the first pages of theirs); a place is a block's index in the top 32 bits and
  // an offset in the low 32.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = BLOCK;  // bytes used in the last block of BLOCK bytes
  std::size_t current_ = 0;   // that block's index
};

}  // namespace quarn::util
