// Term rows and str2id keys: the exact bytes of every row form, every decoding error, and the
// plain/hashed key boundary with fixed hash vectors (both are stored formats).
#include <gtest/gtest.h>

#include "printers.h"
#include "store/rocks/term_row.h"

namespace quarn::store::rocks {
namespace {

using core::TermId;

// Each int is narrowed to one byte, so 255 becomes 0xFF. The explicit list also keeps zero bytes,
// which would end a plain C string early.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// The loop variable is unsigned so that a byte of 0x80 or more shifts down to 8..15; a negative
// char would index before the digits. 0xBC gives "bc".
std::string hex(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// (7 i + 3) mod 256 for i in [0, n).
std::string pattern_bytes(std::size_t n) {
  std::string out;
  // As 7 is odd, the sequence 3, 10, 17, ... takes all 256 byte values before it repeats, so long
  // rows include zero bytes and bytes that are not UTF-8.
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>((7 * i + 3) % 256));
  return out;
}

TEST(TermRow, EncodesEveryFormAndDecodesItBack) {
  const std::string xsd = "http://www.w3.org/2001/XMLSchema#";
  struct Case {
    const char* name;
    rdf::Term term;
    std::string row;
  };
  // Only the datatype or language carries a length, four bytes with the highest first; the text
  // after it runs to the row's end. For xsd:decimal the length is 33 + 7 = 40. The directional
  // form puts its direction byte before the length.
  const Case cases[] = {
      {"iri", rdf::Term::iri("http://x/"), bytes({0}) + "http://x/"},
      {"blank node", rdf::Term::blank_node("b0"), bytes({1}) + "b0"},
      {"simple literal", rdf::Term::literal("chatter"), bytes({2}) + "chatter"},
      {"xsd:string is simple", rdf::Term::typed_literal("chatter", xsd + "string"),
       bytes({2}) + "chatter"},
      {"typed", rdf::Term::typed_literal("1.5", xsd + "decimal"),
       bytes({3, 0, 0, 0, 40}) + xsd + "decimal" + "1.5"},
      {"language", rdf::Term::lang_literal("chat", "fr"),
       bytes({4, 0, 0, 0, 2, 0x66, 0x72, 0x63, 0x68, 0x61, 0x74})},
      {"rtl", rdf::Term::lang_literal("chat", "fr", rdf::Direction::Rtl),
       bytes({5, 1, 0, 0, 0, 2, 0x66, 0x72, 0x63, 0x68, 0x61, 0x74})},
      {"ltr", rdf::Term::lang_literal("chat", "fr", rdf::Direction::Ltr),
       bytes({5, 0, 0, 0, 0, 2, 0x66, 0x72, 0x63, 0x68, 0x61, 0x74})},
      {"empty iri", rdf::Term::iri(""), bytes({0})},
  };
  for (const Case& c : cases) {
    std::string row = encode_term_row(c.term);
    EXPECT_EQ(hex(row), hex(c.row)) << c.name;
    auto decoded = decode_term_row(row);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    // A row with tag 2 stores no datatype, so a literal typed xsd:string comes back as the simple
    // literal of the same value.
    const rdf::Term expected = c.term.is_literal() && c.term.is_simple_literal()
                                   ? rdf::Term::literal(c.term.value())
                                   : c.term;
    EXPECT_EQ(std::get<rdf::Term>(*decoded), expected) << c.name;
  }
}

TEST(TermRow, TripleTermRowHoldsItsComponentIds) {
  rdf::Term triple = rdf::Term::triple(rdf::Term::iri("s"), rdf::Term::iri("p"),
                                       rdf::Term::iri("o"));
  std::string row = encode_term_row(triple, TripleIds{TermId(1), TermId(2), TermId(3)});
  // One tag byte and three ids of eight bytes, highest byte first, make 25 bytes; the components'
  // text is not in the row.
  EXPECT_EQ(hex(row), hex(bytes({6, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0,
                                 0, 0, 0, 3})));
  auto decoded = decode_term_row(row);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::get<TripleIds>(*decoded), (TripleIds{TermId(1), TermId(2), TermId(3)}));
}

TEST(TermRow, MalformedRowsAreCorruption) {
  struct Case {
    std::string row;
    std::string message;
  };
  // The direction is checked before the length, since {5, 2} has no length at all and still
  // reports the direction. The 24 bytes expected of a triple row leave out its tag.
  const Case cases[] = {
      {"", "empty term row"},
      {bytes({7}), "unknown term tag 7"},
      {bytes({255}), "unknown term tag 255"},
      {bytes({5, 2}), "unknown base direction 2"},
      {bytes({3, 0, 0}), "truncated length prefix"},
      {bytes({4, 0, 0, 0, 9, 0x66, 0x72}), "truncated string"},
      {bytes({5}), "truncated directional literal"},
      {bytes({6}) + std::string(23, '\0'), "expected a 24-byte key, got 23"},
      {bytes({6}) + std::string(25, '\0'), "expected a 24-byte key, got 25"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_term_row(c.row);
    ASSERT_FALSE(decoded.has_value()) << hex(c.row);
    EXPECT_EQ(decoded.error(), StorageError::corruption(c.message)) << hex(c.row);
  }
  // Invalid UTF-8 in the text of each form that carries text.
  for (const std::string& row : {bytes({0, 0xFF}), bytes({2, 0xC0, 0x80}),
                                 bytes({3, 0, 0, 0, 1, 0xFF, 0x61}),
                                 bytes({4, 0, 0, 0, 1, 0x61, 0xED, 0xA0, 0x80})}) {
    // 0xFF occurs nowhere in UTF-8, C0 80 is an overlong zero and ED A0 80 a surrogate. The third
    // row has its bad byte in the datatype, the fourth in the text after the language.
    auto decoded = decode_term_row(row);
    ASSERT_FALSE(decoded.has_value()) << hex(row);
    EXPECT_EQ(decoded.error().kind(), StorageError::Kind::Corruption);
    EXPECT_TRUE(decoded.error().message().starts_with("term row is not UTF-8: ")) << hex(row);
  }
}

TEST(Str2IdKey, RowsUpTo512BytesAreTheirOwnKeyLongerOnesAreHashed) {
  struct Case {
    std::size_t length;
    bool hashed;
    std::size_t key_length;
    const char* key_hex;  // checked when given
  };
  // A plain key is one byte longer than its row, 512 giving 513; a hashed key is a marker and 16
  // hash bytes, 17 whatever the row's length.
  const Case cases[] = {
      {8, false, 9, nullptr},
      {512, false, 513, nullptr},
      {513, true, 17, "01 bc a1 88 b5 ad 13 69 7c 89 7b f0 ed 03 cd f5 46"},
      {600, true, 17, "01 ab d6 d2 ae 65 5c 2c 87 a5 cb 48 de ca 5e b1 4c"},
  };
  for (const Case& c : cases) {
    std::string row = pattern_bytes(c.length);
    Str2IdKey key = str2id_key(row);
    EXPECT_EQ(key.hashed, c.hashed) << c.length;
    ASSERT_EQ(key.key.size(), c.key_length) << c.length;
    if (c.key_hex) {
      EXPECT_EQ(hex(key.key), c.key_hex) << c.length;
    } else {
      // The leading 0 sets plain keys apart from hashed ones, which start with 01, so the two
      // cannot collide.
      EXPECT_EQ(key.key, std::string(1, '\0') + row) << c.length;
    }
  }
}

}  // namespace
}  // namespace quarn::store::rocks
