// The texts behind GROUP_CONCAT: many built at once by interleaved appends, each joined back
// whole and in order, across block ends and pieces longer than a block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text_pieces.h"

namespace quarn::util {
namespace {

TEST(TextPieces, InterleavedTextsJoinBackInOrder) {
  struct Case {
    const char* name;
    std::size_t texts;
    std::size_t appends;
    std::size_t piece;  // the length of the n-th append to a text is piece + n % 7
  };
  const std::vector<Case> cases = {
      {"one short text", 1, 3, 2},
      {"thousands of texts filling many blocks", 5000, 40, 30},
      {"pieces longer than a block among short ones", 3, 4, (std::size_t{1} << 20) + 5},
      {"empty appends leave a text empty", 4, 5, 0},
  };
  for (const Case& c : cases) {
    TextPieces pieces;
    std::vector<TextPieces::Text> texts(c.texts);
    std::vector<std::string> expected(c.texts);
    for (std::size_t n = 0; n < c.appends; ++n) {
      for (std::size_t t = 0; t < c.texts; ++t) {
        const std::size_t length = c.piece ? c.piece + n % 7 : 0;
        const std::string a(length, static_cast<char>('a' + (t + n) % 26));
        const std::string b = c.piece ? std::to_string(n) : "";
        pieces.append(texts[t], a, b);
        expected[t] += a + b;
      }
    }
    for (std::size_t t = 0; t < c.texts; ++t) {
      ASSERT_EQ(texts[t].size, expected[t].size()) << c.name << " text " << t;
      ASSERT_EQ(pieces.joined(texts[t]), expected[t]) << c.name << " text " << t;
    }
  }
}

TEST(TextPieces, AnUntouchedTextIsEmpty) {
  TextPieces pieces;
  TextPieces::Text text;
  EXPECT_EQ(pieces.joined(text), "");
  pieces.append(text, "", "");
  EXPECT_EQ(pieces.joined(text), "");
  EXPECT_EQ(text.size, 0u);
}

// A view with no data (a missing separator, say) beside a text: nothing is read through it.
TEST(TextPieces, AViewWithoutDataAddsNothing) {
  TextPieces pieces;
  TextPieces::Text text;
  pieces.append(text, std::string_view(), "ab");
  pieces.append(text, "c", std::string_view());
  EXPECT_EQ(pieces.joined(text), "abc");
  EXPECT_EQ(text.size, 3u);
}

}  // namespace
}  // namespace quarn::util
