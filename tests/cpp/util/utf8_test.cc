/*
 * Checks UTF-8 validation against well-formed and malformed byte sequences, then encodes single
 * code points and decodes them again.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace quarn::util {
namespace {

TEST(Utf8, ValidityTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                   // é
      {"\xE2\x82\xAC", true},               // €
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {"\xC0\xAF", false},                  // overlong '/'
      {"\xE0\x80\xAF", false},              // overlong
      {"\xED\xA0\x80", false},              // surrogate D800
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xC3", false},                      // truncated
      {"\x80", false},                      // lone continuation
      {std::string("a\0b", 3), true},       // NUL is a scalar value
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, EncodeDecodeRoundTrip) {
  // The code points cover each encoded length: one byte for NUL and A, then two, three, and four
  // for the last two.
  for (char32_t cp : {U'\0', U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    append_utf8(s, cp);
    std::size_t pos = 0;
    auto back = decode_utf8(s, pos);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, cp);
    // Decoding moves pos past what it read, so ending at the size shows that no byte was left
    // over.
    EXPECT_EQ(pos, s.size());
    // The length counts code points, not bytes.
    EXPECT_EQ(utf8_length(s), 1u);
  }
}

}  // namespace
}  // namespace quarn::util
