#pragma once
// PartedIndex: a set of places (positions in a table its owner keeps, such as rows or term
// records in append-only blocks), found by a key the owner hashes and compares through the
// Hash and Eq it gives. A large set is split into PARTS absl tables by the top bits of the hash,
// each growing on its own, so that growing rehashes about 1/PARTS of the places: a pause that
// stays short between two reads of a cancel flag however large the index, where one table of
// tens of millions of entries rehashes for a good part of a second. A small set (a point
// query's terms) is one table, spread over the parts once it holds SPLIT_AT places: a request
// that stays small builds and frees one table, not PARTS.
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

  PartedIndex(Hash hash, Eq eq) : hash_(hash), eq_(eq), small_(0, hash_, eq_) {}

  // The place of a key whose hash is `hash`, if it is in the set.
  template <class Key>
  std::optional<std::uint64_t> find(const Key& key, std::size_t hash) const {
    const Part& part = part_of(hash);
    auto it = part.find(key, hash);
    if (it == part.end()) return std::nullopt;
    return *it;
  }
  // Adds a place whose key hashes to `hash` and is not in the set yet.
  void insert(std::uint64_t place, std::size_t hash) {
    if (parts_.empty()) {
      if (small_.empty()) small_.reserve(FIRST_ROOM);
      else if (small_.size() >= SPLIT_AT) split();
    }
    part_of(hash).insert(place);
  }
  std::size_t size() const {
    std::size_t n = small_.size();
    for (const Part& part : parts_) n += part.size();
    return n;
  }

 private:
  using Part = util::HashSet<std::uint64_t, Hash, Eq>;

  static std::size_t part_index(std::size_t hash) { return (hash >> 56) & (PARTS - 1); }
  Part& part_of(std::size_t hash) { return parts_.empty() ? small_ : parts_[part_index(hash)]; }
  const Part& part_of(std::size_t hash) const {
    return parts_.empty() ? small_ : parts_[part_index(hash)];
  }

  // Spreads the one table's places over the parts; a failed allocation leaves the one table.
  void split() {
    std::vector<Part> parts;
    parts.reserve(PARTS);
    for (std::size_t i = 0; i < PARTS; ++i) parts.emplace_back(0, hash_, eq_);
    for (std::uint64_t place : small_) parts[part_index(hash_(place))].insert(place);
    parts_.swap(parts);
    small_ = Part(0, hash_, eq_);
  }

  Hash hash_;
  Eq eq_;
  Part small_;               // the places while there are fewer than SPLIT_AT
  std::vector<Part> parts_;  // the places once split: none before

};

}  // namespace quarn::util
