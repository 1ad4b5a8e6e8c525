#pragma once
// PartedIndex: a set of places (positions in a table its owner keeps, such as rows or term
// records in append-only blocks), found by a key the owner hashes and compares through the
// Hash and Eq it gives. The set is split into PARTS absl tables by the top bits of the hash,
// each growing on its own, so that growing rehashes about 1/PARTS of the places: a pause that
// stays short between two reads of a cancel flag however large the index, where one table of
// tens of millions of entries rehashes for a good part of a second.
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

  PartedIndex(Hash hash, Eq eq) : hash_(hash), eq_(eq) {
    parts_.reserve(PARTS);
    for (std::size_t i = 0; i < PARTS; ++i) parts_.emplace_back(0, hash_, eq_);
  }

  // The place of a key whose hash is `hash`, if it is in the set.
  template <class Key>
  std::optional<std::uint64_t> find(const Key& key, std::size_t hash) const {
    const Part& part = parts_[part_of(hash)];
    auto it = part.find(key, hash);
    if (it == part.end()) return std::nullopt;
    return *it;
  }
  // Adds a place whose key hashes to `hash` and is not in the set yet.
  void insert(std::uint64_t place, std::size_t hash) {
    parts_[part_of(hash)].insert(place);
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const Part& part : parts_) n += part.size();
    return n;
  }

 private:
  using Part = util::HashSet<std::uint64_t, Hash, Eq>;

  static std::size_t part_of(std::size_t hash) { return (hash >> 56) & (PARTS - 1); }

  Hash hash_;
  Eq eq_;
  std::vector<Part> parts_;
};

}  // namespace quarn::util
