#pragma once
// PartedIndex: a set of places (positions in a table its owner keeps, such as rows or term
// records in append-only blocks), found by a key the owner hashes and compares through the
// Hash and Eq it gives. The set is split into PARTS absl tables by the top bits of the hash,
// each growing on its own, so that growing rehashes about 1/PARTS of the places: a pause that
// stays short between two reads of a cancel flag however large the index, where one table of
// tens of millions of entries rehashes for a good part of a second. A part grows before an
// insert, where a failed allocation leaves it whole (an absl table that fails to grow is left
// broken), so the insert itself cannot allocate.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_set.h>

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
    Part& part = parts_[part_of(hash)];
    make_room(part);
    part.insert(place);
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const Part& part : parts_) n += part.size();
    return n;
  }

 private:
  using Part = absl::flat_hash_set<std::uint64_t, Hash, Eq>;

  static std::size_t part_of(std::size_t hash) { return (hash >> 56) & (PARTS - 1); }

  // Grows a part so that one more insert cannot make it allocate: a load up to 7/8, the most
  // an absl table holds before it grows by itself.
  void make_room(Part& part) {
    const std::size_t wanted = part.size() + 1;
    if (part.capacity() >= 15 && wanted * 8 <= part.capacity() * 7) return;
    Part grown(std::max<std::size_t>(2 * wanted, 16), hash_, eq_);
    for (std::uint64_t place : part) grown.insert(place);
    part.swap(grown);
  }

  Hash hash_;
  Eq eq_;
  std::vector<Part> parts_;
};

}  // namespace quarn::util
