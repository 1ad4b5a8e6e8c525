#pragma once
// TextTable: an append-only list of byte strings numbered densely from 0, with a hash index
// from each string to its number. Every text is stored once, in one arena; the index holds
// only numbers (with a fragment of each text's hash, so that growing it reads no text).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

namespace quarn::store {

class TextTable {
 public:
  TextTable();
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // The number of `text`, or nothing when the table does not hold it.
  std::optional<std::uint64_t> find(std::string_view text) const;
  // The number of `text`, appending it when it is new.
  std::uint64_t intern(std::string_view text);
  // The text numbered `position`, which must be below size().
  std::string_view at(std::uint64_t position) const;
  std::uint64_t size() const { return ends_.size(); }

 private:
  // A text being looked up, with its hash computed once.
  struct Probe {
    std::string_view text;
    std::uint32_t hash;
  };
  // An index slot: the text's 32-bit hash in the high half, its number in the low half.
  struct SlotHash {
    using is_transparent = void;
    std::size_t operator()(std::uint64_t slot) const;
    std::size_t operator()(const Probe& probe) const;
  };
  struct SlotEq {
    using is_transparent = void;
    const TextTable* table;
    bool operator()(std::uint64_t a, std::uint64_t b) const { return a == b; }
    bool operator()(std::uint64_t slot, const Probe& probe) const;
    bool operator()(const Probe& probe, std::uint64_t slot) const { return (*this)(slot, probe); }
  };

  static Probe probe(std::string_view text);

  std::vector<char> arena_;
  std::vector<std::uint64_t> ends_;  // end offset in arena_ of each text
  absl::flat_hash_set<std::uint64_t, SlotHash, SlotEq> index_;
};

}  // namespace quarn::store
