/*
 * Checks that byte hashing repeats for equal input and reacts to content and seed, that random
 * generators do not overlap, and that errors leave a function early.
 */
#include <gtest/gtest.h>

#include <set>

#include "util/error.h"
#include "util/hash.h"
#include "util/random.h"

namespace quarn::util {
namespace {

TEST(Hash, SeededAndDiscriminating) {
  EXPECT_EQ(hash_bytes("abc"), hash_bytes("abc"));
  EXPECT_NE(hash_bytes("abc"), hash_bytes("abd"));
  EXPECT_NE(hash_bytes("abc", 1), hash_bytes("abc", 2));
  // Strings that differ only in length of trailing zero bytes must not collide.
  EXPECT_NE(hash_bytes(std::string_view("a\0", 2)), hash_bytes("a"));
}

TEST(Random, TwoGeneratorsNeverShareAStream) {
  Random a, b;
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 1000; ++i) {
    seen.insert(a.next_u64());
    seen.insert(b.next_u64());
  }
  // Any value drawn twice, within one generator or across both, would make the set smaller than 2
  // * 1000.
  EXPECT_EQ(seen.size(), 2000u);
  double d = a.next_double();
  EXPECT_GE(d, 0.0);
  EXPECT_LT(d, 1.0);
}

TEST(Error, TryPropagatesTheError) {
  auto fails = []() -> std::expected<int, std::string> { return std::unexpected("bad"); };
  auto user = [&]() -> std::expected<int, std::string> {
    // Returns the error from user itself, so v + 1 runs only on success.
    QUARN_TRY(int v, fails());
    return v + 1;
  };
  EXPECT_EQ(user().error(), "bad");
  EXPECT_THROW(invariant_failure("stop"), InvariantFailure);
}

}  // namespace
}  // namespace quarn::util
