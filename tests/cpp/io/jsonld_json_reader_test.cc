// The streaming JSON reader: exact error positions, incremental reads across token
// boundaries, the pending-bytes cap and the nesting bound.
#include <gtest/gtest.h>

#include <cstring>

#include "io/jsonld/json_reader.h"
#include "io/rdf_input.h"
#include "parse_helpers.h"

namespace quarn::io::jsonld {
namespace {

using testing::TrickleSource;

// Drives the JSON reader three ways: parse_json on complete text, read_json on a byte source with
// an optional cap on pending bytes, and JsonReader itself, whose next() can split a document into
// items. Sources that deliver a few bytes per read check that chunking does not change the result,
// and the source here fails on each read. Values are compared directly or as canonical JSON,
// errors by kind and by their exact rendered text, so a change to a message or a position shows up
// here.
class FailingSource final : public ByteSource {
 public:
  std::expected<std::size_t, ReadError> read(char*, std::size_t) override {
    return std::unexpected(ReadError{"disk on fire"});
  }
};

TEST(JsonReader, ReadsTheSameDocumentWhateverTheReadSize) {
  // The raw literal leaves the escapes for the reader to decode, while the snowman arrives as
  // three UTF-8 bytes. Small steps therefore cut through escapes, a surrogate pair, numbers and a
  // multi-byte character. The pair D83D DE00 must join into U+1F600, written F0 9F 98 80.
  const std::string text =
      R"({"name": "caf\u00e9 \ud83d\ude00 ☃", "n": [1, -2.5e3, 0, true, false, null], "": {"x": []}})";
  auto whole = parse_json(text);
  ASSERT_TRUE(whole) << whole.error().to_string();
  for (std::size_t step : {1, 2, 3, 7}) {
    TrickleSource source(text, step);
    auto trickled = read_json(source);
    ASSERT_TRUE(trickled) << trickled.error().to_string();
    EXPECT_EQ(*trickled, *whole) << "step " << step;
  }
  EXPECT_EQ(whole->find("name")->as_string(), "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x98\x83");
  EXPECT_EQ(whole->find("n")->as_array()[1].as_number(), -2500.0);
  // An empty string is an ordinary member name, so it must be found like any other key.
  EXPECT_TRUE(whole->find("")->find("x")->is_array());
}

TEST(JsonReader, SyntaxErrorsCarryTheirPosition) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // Lines and columns count from 1. An error on one character gives one column; a longer one gives
  // its start and the column just after its end, so 01 in columns 7 and 8 is reported as 7 and 9.
  const Case cases[] = {
      {"{\"a\": tru}", "Parser error at line 1 column 7: unexpected character"},
      {"[1,\n  2,\n  ]", "Parser error at line 3 column 3: unexpected character"},
      {"{\"a\" 1}", "Parser error at line 1 column 6: expected ':'"},
      {"[1 2]", "Parser error at line 1 column 4: expected ',' or ']'"},
      {"{\"a\": 01}", "Parser error at line 1 between columns 7 and column 9: invalid number"},
      {"[-]", "Parser error at line 1 column 2: invalid number"},
      {"[1.5e]", "Parser error at line 1 between columns 2 and column 6: invalid number"},
      {"\"\\q\"", "Parser error at line 1 between columns 2 and column 4: invalid escape"},
      {"\"abc", "Parser error at line 1 between columns 1 and column 5: unterminated string"},
      {"[1] [2]", "Parser error at line 1 column 5: trailing content after the JSON document"},
      {"", "Parser error at line 1 column 1: unexpected end of input"},
      {"{\"k\": \"a\tb\"}", "Parser error at line 1 column 9: control character in string"},
  };
  for (const Case& c : cases) {
    auto r = parse_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, RdfParseError::Kind::JsonLdSyntax) << c.text;
    EXPECT_EQ(r.error().to_string(), c.shown) << c.text;
  }
}

TEST(JsonReader, ColumnsCountCharactersNotBytes) {
  // The x is the eighth character but the eleventh byte, since é takes two bytes and the snowman
  // three.
  auto r = parse_json("[\"é☃\", x]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Parser error at line 1 column 8: unexpected character");
}

TEST(JsonReader, ATokenLargerThanTheCapIsAnInputError) {
  // With its quotes the string is 102 bytes, which cannot fit in 64. The error points at the
  // token's start in column 2 and has kind Io, because the JSON itself is well formed.
  std::string big = "[\"" + std::string(100, 'x') + "\"]";
  TrickleSource source(big, 16);
  auto r = read_json(source, 64);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RdfParseError::Kind::Io);
  EXPECT_EQ(r.error().to_string(), "Parser error at line 1 column 2: Reached the buffer maximal size of 64");
}

TEST(JsonReader, ADocumentLargerThanTheCapReadsWhenItsTokensFit) {
  // The text is over 3,600 bytes but its longest string is 18 with quotes, so the cap of 64 must
  // bound what is pending and not the total read.
  std::string doc = "[";
  for (int i = 0; i < 200; ++i) doc += std::string(i ? "," : "") + "\"value number " + std::to_string(i) + "\"";
  doc += "]";
  TrickleSource source(doc, 7);
  auto r = read_json(source, 64);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->as_array().size(), 200u);
}

TEST(JsonReader, ReadFailuresAreInputErrors) {
  FailingSource source;
  auto r = read_json(source);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RdfParseError::Kind::Io);
  EXPECT_EQ(r.error().message, "disk on fire");
}

TEST(JsonReader, SplitsTheItemsOfATopLevelArrayOrGraph) {
  struct Case {
    const char* text;
    std::vector<const char*> items;  // canonical JSON of each item handed out
    const char* rest;                // the document without them
  };
  // An "@graph" array is split when just "@context" precedes it. After "@id", or when its value is
  // an object, it stays in the document. Splitting goes one level deep, so [1,2] inside the outer
  // array is a single item.
  const Case cases[] = {
      {R"([1, [2], {"a": 3}])", {"1", "[2]", "{\"a\":3}"}, "[]"},
      {R"({"@context": {"v": 1}, "@graph": [{"b": 1}, 2]})", {"{\"b\":1}", "2"},
       "{\"@context\":{\"v\":1},\"@graph\":[]}"},
      {R"({"@id": "g", "@graph": [1, 2]})", {}, "{\"@graph\":[1,2],\"@id\":\"g\"}"},
      {R"({"@graph": {"x": [1]}})", {}, "{\"@graph\":{\"x\":[1]}}"},
      {R"([[1, 2]])", {"[1,2]"}, "[]"},
  };
  for (const Case& c : cases) {
    // Declared before the reader, which reads from it, so that it is destroyed after it.
    RdfInput input = memory_input(c.text);
    JsonReader reader(*input, MAX_BUFFER, MAX_NESTING, true);
    std::vector<std::string> items;
    for (;;) {
      auto next = reader.next();
      ASSERT_TRUE(next) << c.text << ": " << next.error().to_string();
      if (next->kind == JsonReader::Next::Kind::Item) {
        items.push_back(canonical_json(next->value));
        continue;
      }
      ASSERT_EQ(next->kind, JsonReader::Next::Kind::Document) << c.text;
      EXPECT_EQ(canonical_json(next->value), c.rest) << c.text;
      break;
    }
    EXPECT_EQ(items, std::vector<std::string>(c.items.begin(), c.items.end())) << c.text;
    // Once the remaining document has been handed out, a further call reports End.
    EXPECT_EQ(reader.next()->kind, JsonReader::Next::Kind::End);
  }
}

TEST(JsonValueText, NumbersAndCanonicalJson) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain digits run from 1e-6 up to below 1e21, with exponents outside that range. Digits are the
  // shortest that read back to the same double, hence the zeros that pad 123456789012345680000.
  // Negative zero loses its sign.
  const Case numbers[] = {{0, "0"}, {-0.0, "0"}, {1, "1"}, {-2.5, "-2.5"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
                          {123456789012345678901.0, "123456789012345680000"}, {1e-7, "1e-7"}, {0.000001, "0.000001"},
                          {0.1, "0.1"}, {5e-324, "5e-324"}};
  for (const Case& c : numbers) EXPECT_EQ(js_number_text(c.value), c.text) << c.value;

  // Canonical text writes 1.0 as 1, escapes the control character, the quote and the backslash,
  // and leaves the slash and non-ASCII characters as they are.
  auto doc = parse_json(R"({"b": [1.0, "\u0007\"\\/"], "a": {"z": null, "\u00e9": true, "\ud83d\ude00": 1, "\ufb01": 2}})");
  ASSERT_TRUE(doc);
  // Keys sort by UTF-16 code units: U+1F600 (a surrogate pair, D83D) sorts before U+FB01.
  EXPECT_EQ(canonical_json(*doc),
            "{\"a\":{\"z\":null,\"\xC3\xA9\":true,\"\xF0\x9F\x98\x80\":1,\"\xEF\xAC\x81\":2},"
            "\"b\":[1,\"\\u0007\\\"\\\\/\"]}");
}

}  // namespace
}  // namespace quarn::io::jsonld
