/*
 * Numbers distinct texts by appending their bytes to one arena, with a hash set of packed slots to
 * find them again.
 */
#include "store/text_table.h"

#include "util/error.h"
#include "util/hash.h"

namespace quarn::store {

// The index keeps a pointer to this table, so the table must stay at its address.
TextTable::TextTable() : index_(0, SlotHash{}, SlotEq{this}) {}

TextTable::Probe TextTable::probe(std::string_view text) {
  return {text, static_cast<std::uint32_t>(util::hash_bytes(text) >> 32)};
}

std::size_t TextTable::SlotHash::operator()(std::uint64_t slot) const {
  // Must agree with the Probe overload, or lookups would miss stored slots.
  return util::mix64(slot >> 32);
}

std::size_t TextTable::SlotHash::operator()(const Probe& probe) const {
  return util::mix64(probe.hash);
}

bool TextTable::SlotEq::operator()(std::uint64_t slot, const Probe& probe) const {
  return (slot >> 32) == probe.hash && table->at(slot & 0xFFFFFFFFu) == probe.text;
}

std::string_view TextTable::at(std::uint64_t position) const {
  // After "ab" and "cde" ends_ is 2, 5, so position 1 spans bytes 2 to 5. The view points into
  // arena_, and a later intern may move it.
  std::uint64_t begin = position == 0 ? 0 : ends_[position - 1];
  return {arena_.data() + begin, ends_[position] - begin};
}

std::optional<std::uint64_t> TextTable::find(std::string_view text) const {
  auto it = index_.find(probe(text));
  if (it == index_.end()) return std::nullopt;
  return *it & 0xFFFFFFFFu;
}

std::uint64_t TextTable::intern(std::string_view text) {
  Probe p = probe(text);
  if (auto it = index_.find(p); it != index_.end()) return *it & 0xFFFFFFFFu;
  std::uint64_t position = ends_.size();
  // A larger number would spill into the slot's hash half.
  if (position > 0xFFFFFFFFu) util::invariant_failure("in-memory term table exceeds 2^32 entries");
  arena_.insert(arena_.end(), text.begin(), text.end());
  ends_.push_back(arena_.size());
  index_.insert((std::uint64_t{p.hash} << 32) | position);
  return position;
}

}  // namespace quarn::store
