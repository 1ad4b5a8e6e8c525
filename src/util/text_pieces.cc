#include "util/text_pieces.h"

#include <cstring>

namespace quarn::util {

void TextPieces::append(Text& text, std::string_view a, std::string_view b) {
  const std::size_t length = a.size() + b.size();
  if (length == 0) return;
  const std::size_t need = HEADER + length;
  if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 4);
  std::uint64_t place;
  if (need > BLOCK) {
    // A piece longer than a block gets a block of its own; the shared one stays current.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
    place = std::uint64_t{blocks_.size() - 1} << 32;
  } else {
    if (used_ + need > BLOCK) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK));
      current_ = blocks_.size() - 1;
      used_ = 0;
    }
    place = (std::uint64_t{current_} << 32) | used_;
    used_ += need;
  }
  char* piece = at(place);
  const std::uint64_t next = NONE;
  const auto size = static_cast<std::uint32_t>(length);
  std::memcpy(piece, &next, sizeof next);
  std::memcpy(piece + sizeof next, &size, sizeof size);
  // An empty view may have no data at all, which memcpy must not be given.
  if (!a.empty()) std::memcpy(piece + HEADER, a.data(), a.size());
  if (!b.empty()) std::memcpy(piece + HEADER + a.size(), b.data(), b.size());
  if (text.last == NONE) {
    text.first = place;
  } else {
    std::memcpy(at(text.last), &place, sizeof place);
  }
  text.last = place;
  text.size += length;
}

std::string TextPieces::joined(const Text& text) const {
  std::string out;
  out.reserve(text.size);
  for (std::uint64_t place = text.first; place != NONE;) {
    const char* piece = at(place);
    std::uint32_t size;
    std::memcpy(&place, piece, sizeof place);
    std::memcpy(&size, piece + sizeof place, sizeof size);
    out.append(piece + HEADER, size);
  }
  return out;
}

}  // namespace quarn::util
