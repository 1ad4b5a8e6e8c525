#include "store/memory/text_table.h"

#include "util/error.h"
#include "util/hash.h"

namespace quarn::store {
namespace {

constexpr std::uint64_t NUMBER_MASK = 0xFFFFFFFFu;

std::uint32_t hash_fragment(std::string_view text) {
  return static_cast<std::uint32_t>(util::hash_bytes(text) >> 32);
}

std::size_t home(std::uint32_t hash, std::size_t mask) {
  return static_cast<std::size_t>(util::mix64(hash)) & mask;
}

}  // namespace

std::string_view TextTable::at(std::uint64_t position) const {
  std::uint64_t begin = position == 0 ? 0 : ends_[position - 1];
  return {arena_.data() + begin, ends_[position] - begin};
}

std::size_t TextTable::probe(std::string_view text, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(hash, mask);; i = (i + 1) & mask) {
    std::uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot >> 32) == hash && at((slot & NUMBER_MASK) - 1) == text) return i;
  }
}

std::optional<std::uint64_t> TextTable::find(std::string_view text) const {
  if (slots_.empty()) return std::nullopt;
  std::uint64_t slot = slots_[probe(text, hash_fragment(text))];
  if (slot == 0) return std::nullopt;
  return (slot & NUMBER_MASK) - 1;
}

std::uint64_t TextTable::intern(std::string_view text) {
  // At most three quarters of the slots are taken, so every probe run ends at an empty slot.
  if ((size() + 1) * 4 > slots_.size() * 3) grow();
  const std::uint32_t hash = hash_fragment(text);
  const std::size_t index = probe(text, hash);
  if (slots_[index] != 0) return (slots_[index] & NUMBER_MASK) - 1;
  const std::uint64_t position = size();
  if (position + 1 > NUMBER_MASK) util::invariant_failure("in-memory term table is full");
  arena_.insert(arena_.end(), text.begin(), text.end());
  try {
    ends_.push_back(arena_.size());
  } catch (...) {
    // An allocation failing here must not leave the text's bytes in front of the next one.
    arena_.resize(arena_.size() - text.size());
    throw;
  }
  slots_[index] = (std::uint64_t{hash} << 32) | (position + 1);
  return position;
}

void TextTable::truncate(std::uint64_t size) noexcept {
  while (ends_.size() > size) {
    const std::uint64_t position = ends_.size() - 1;
    const std::string_view text = at(position);
    erase_slot(probe(text, hash_fragment(text)));
    ends_.pop_back();
    arena_.resize(position == 0 ? 0 : ends_.back());
  }
}

void TextTable::erase_slot(std::size_t hole) noexcept {
  const std::size_t mask = slots_.size() - 1;
  slots_[hole] = 0;
  for (std::size_t i = (hole + 1) & mask; slots_[i] != 0; i = (i + 1) & mask) {
    // A slot may fill the hole when the hole lies on its probe run: between its home and it.
    const std::size_t from_home = (i - home(static_cast<std::uint32_t>(slots_[i] >> 32), mask)) & mask;
    if (from_home >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      slots_[i] = 0;
      hole = i;
    }
  }
}

void TextTable::grow() {
  // Built beside the old table, so that an allocation failing here leaves the old one whole.
  std::vector<std::uint64_t> grown(slots_.empty() ? 16 : slots_.size() * 2, 0);
  const std::size_t mask = grown.size() - 1;
  for (std::uint64_t slot : slots_) {
    if (slot == 0) continue;
    std::size_t i = home(static_cast<std::uint32_t>(slot >> 32), mask);
    while (grown[i] != 0) i = (i + 1) & mask;
    grown[i] = slot;
  }
  slots_.swap(grown);
}

}  // namespace quarn::store
