#pragma once
// TextTable: a list of byte strings numbered densely from 0, with a hash index from each
// string to its number, appended to and cut back from its end only. Every text is stored once, in one arena. The index is an
// open-addressing table of 64-bit slots, each holding a fragment of its text's hash beside
// the text's number: a lookup reads one slot run and touches the arena only when the
// fragments agree, and growing the table reads no text.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn::store {

class TextTable {
 public:
  // The number of `text`, or nothing when the table does not hold it.
  std::optional<std::uint64_t> find(std::string_view text) const;
  // The number of `text`, appending it when it is new.
  std::uint64_t intern(std::string_view text);
  // The text numbered `position`, which must be below size().
  std::string_view at(std::uint64_t position) const;
  std::uint64_t size() const { return ends_.size(); }
  // Forgets every text numbered `size` or above; allocates nothing.
  void truncate(std::uint64_t size) noexcept;

 private:
  // Where `text` (with hash fragment `hash`) sits in slots_, or the empty slot that ends its
  // probe run. slots_ must not be empty.
  std::size_t probe(std::string_view text, std::uint32_t hash) const;
  void grow();
  // Empties slot `hole` and moves later slots of its probe run back into the gap, so that
  // every probe run still ends at an empty slot and no text is hidden behind one.
  void erase_slot(std::size_t hole) noexcept;

  std::vector<char> arena_;
  std::vector<std::uint64_t> ends_;  // end offset in arena_ of each text
  // 0 for an empty slot, else the hash fragment in the high half and number + 1 in the low.
  std::vector<std::uint64_t> slots_;
};

}  // namespace quarn::store
