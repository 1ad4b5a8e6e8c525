#pragma once
// PartedIndex: a set of places (positions in a table its owner keeps, such as rows or term
// records in append-only blocks), found by a key the owner hashes and compares through the
// Hash and Eq it gives. A large set is split into PARTS absl tables by the top bits of the hash,
// each growing on its own, so that growing rehashes about 1/PARTS of the places: a pause that
// stays short between two reads of a cancel flag however large the index, where one table of
// tens of millions of entries rehashes for a good part of a second. A small set (a point
// query's terms) is one table, spread over the parts once it holds SPLIT_AT places: a request
// that stays small builds and frees one table, not PARTS.
//
// Each entry holds its place and TAG_BITS bits of its key's hash, from which the tables hash
// it: a table grows without reading a key of the owner's (a random read of its blocks for
// each), and only the split hashes the keys again, once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/hash_tables.h"

namespace quarn::util {

template <class Hash, class Eq>
class PartedIndex {
 public:
  static constexpr std::size_t PARTS = 256;
  // Places from which the set is split into its parts: one table of as many rehashes in well
  // under a millisecond.
  static constexpr std::size_t SPLIT_AT = std::size_t{1} << 14;
  // Places the one table has room for from its first: a small request's few dozen terms go in
  // without the table growing several times over.
  static constexpr std::size_t FIRST_ROOM = 32;
  // Places are below 2^PLACE_BITS; the bits above hold the tag.
  static constexpr unsigned PLACE_BITS = 40;
  static constexpr unsigned TAG_BITS = 64 - PLACE_BITS;

  PartedIndex(Hash hash, Eq eq) : hash_(hash), small_(0, EntryHash{hash}, EntryEq{eq}) {}

  // The place of a key whose hash is `hash`, if it is in the set.
  template <class Key>
  std::optional<std::uint64_t> find(const Key& key, std::size_t hash) const {
    const Part& part = part_of(hash);
    auto it = part.find(key, spread(tag_of(hash)));
    if (it == part.end()) return std::nullopt;
    return place_of(*it);
  }
  // Adds a place (below 2^PLACE_BITS) whose key hashes to `hash` and is not in the set yet.
  void insert(std::uint64_t place, std::size_t hash) {
    if (parts_.empty()) {
      if (small_.empty()) small_.reserve(FIRST_ROOM);
      else if (small_.size() >= SPLIT_AT) split();
    }
    part_of(hash).insert(place | (tag_of(hash) << PLACE_BITS));
  }
  std::size_t size() const {
    std::size_t n = small_.size();
    for (const Part& part : parts_) n += part.size();
    return n;
  }

 private:
  static constexpr std::uint64_t PLACE_MASK = (std::uint64_t{1} << PLACE_BITS) - 1;

  // The tag: low bits of the hash, apart from the top bits that choose the part.
  static std::uint64_t tag_of(std::size_t hash) { return hash & ((std::uint64_t{1} << TAG_BITS) - 1); }
  static std::uint64_t place_of(std::uint64_t entry) { return entry & PLACE_MASK; }
  // A table's hash of a tag, over all 64 bits (absl takes its slot and its control byte from
  // different ones).
  static std::size_t spread(std::uint64_t tag) {
    const std::uint64_t x = (tag + 1) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x ^ (x >> 32));
  }

  struct EntryHash {
    using is_transparent = void;
    Hash hash;
    std::size_t operator()(std::uint64_t entry) const { return spread(entry >> PLACE_BITS); }
    template <class Key>
    std::size_t operator()(const Key& key) const { return spread(tag_of(hash(key))); }
  };
  struct EntryEq {
    using is_transparent = void;
    Eq eq;
    static std::uint64_t key(std::uint64_t entry) { return place_of(entry); }
    template <class Key>
    static const Key& key(const Key& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return eq(key(a), key(b)); }
  };
  using Part = util::HashSet<std::uint64_t, EntryHash, EntryEq>;

  static std::size_t part_index(std::size_t hash) { return (hash >> 56) & (PARTS - 1); }
  Part& part_of(std::size_t hash) { return parts_.empty() ? small_ : parts_[part_index(hash)]; }
  const Part& part_of(std::size_t hash) const {
    return parts_.empty() ? small_ : parts_[part_index(hash)];
  }

  // Spreads the one table's places over the parts (the only time keys are hashed again); a
  // failed allocation leaves the one table.
  void split() {
    std::vector<Part> parts;
    parts.reserve(PARTS);
    for (std::size_t i = 0; i < PARTS; ++i) parts.emplace_back(0, small_.hash_function(), small_.key_eq());
    for (std::uint64_t entry : small_) parts[part_index(hash_(place_of(entry)))].insert(entry);
    parts_.swap(parts);
    small_ = Part(0, small_.hash_function(), small_.key_eq());
  }

  Hash hash_;
  Part small_;               // the places while there are fewer than SPLIT_AT
  std::vector<Part> parts_;  // the places once split: none before
};

}  // namespace quarn::util
