// The index of places behind the term tables and row sets: it finds each key at its place
// through its growth and its split, however many keys share the bits of the hash it keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "util/parted_index.h"

namespace quarn::util {
namespace {

// Keys are the owner's values at places; the hash is chosen per case.
struct Owner {
  std::vector<std::uint64_t> keys;
  std::size_t (*hash_of)(std::uint64_t);
};
struct KeyHash {
  using is_transparent = void;
  const Owner* owner;
  std::size_t operator()(std::uint64_t place) const { return owner->hash_of(owner->keys[place]); }
};
struct KeyEq {
  using is_transparent = void;
  const Owner* owner;
  // A place of the index (uint64_t) against a key looked up (Key).
  struct Key {
    std::uint64_t value;
  };
  std::uint64_t view(std::uint64_t place) const { return owner->keys[place]; }
  std::uint64_t view(Key key) const { return key.value; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const { return view(a) == view(b); }
};

struct HashCase {
  const char* name;
  std::size_t (*hash_of)(std::uint64_t);
};

class PartedIndexTest : public testing::TestWithParam<HashCase> {};

TEST_P(PartedIndexTest, EveryKeyIsFoundAtItsPlaceThroughGrowthAndSplit) {
  Owner owner{{}, GetParam().hash_of};
  PartedIndex<KeyHash, KeyEq> index(KeyHash{&owner}, KeyEq{&owner});
  constexpr std::uint64_t COUNT = 40000;  // past the split, and past each part's first growths
  for (std::uint64_t i = 0; i < COUNT; ++i) {
    const std::uint64_t key = i * 7919 + 3;
    const std::size_t hash = owner.hash_of(key);
    ASSERT_EQ(index.find(KeyEq::Key{key}, hash), std::nullopt) << i;
    owner.keys.push_back(key);
    index.insert(i, hash);
    // The earliest keys, after each doubling.
    if ((i & (i + 1)) == 0) {
      for (std::uint64_t j = 0; j <= i; j += 1 + j / 64) {
        ASSERT_EQ(index.find(KeyEq::Key{owner.keys[j]}, owner.hash_of(owner.keys[j])), j) << i;
      }
    }
  }
  EXPECT_EQ(index.size(), COUNT);
  for (std::uint64_t i = 0; i < COUNT; ++i) ASSERT_EQ(index.find(KeyEq::Key{owner.keys[i]}, owner.hash_of(owner.keys[i])), i);
  EXPECT_EQ(index.find(KeyEq::Key{4}, owner.hash_of(4)), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Hashes, PartedIndexTest,
    testing::Values(
        HashCase{"Spread", [](std::uint64_t k) -> std::size_t { return k * 0x9E3779B97F4A7C15ull; }},
        // Every key in one part, with a few values of the low bits the index keeps.
        HashCase{"FewTags", [](std::uint64_t k) -> std::size_t { return k % 5; }},
        // The keys differ only in the top bits, which choose the part.
        HashCase{"PartBitsOnly", [](std::uint64_t k) -> std::size_t { return (k % 251) << 56; }}),
    [](const testing::TestParamInfo<HashCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quarn::util
