/*
 * Checks that literals whose value fits in a 64-bit term id are encoded into it and decoded back
 * to an equal term. Fixed tables pin exact ids, the literals encode_inline must refuse and the ids
 * decode_inline must refuse. The random tests then check the round trip and that comparing ids
 * gives the same order as comparing values. One rule runs through the cases: a literal is inline
 * only if decoding its id gives back its exact text.
 */
#include "core/inline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "rdf/vocab.h"
#include "xsd/float_format.h"

namespace quarn::core {
namespace {

using rdf::Term;

Term typed(std::string_view lexical, std::string_view datatype) {
  return Term::typed_literal(std::string(lexical), std::string(datatype));
}

constexpr std::string_view STR = rdf::ns::XSD_STRING;
constexpr std::string_view BOOL = rdf::ns::XSD_BOOLEAN;
constexpr std::string_view INT = rdf::ns::XSD_INTEGER;
constexpr std::string_view FLT = rdf::ns::XSD_FLOAT;
constexpr std::string_view DT = rdf::ns::XSD_DATE_TIME;

// Pins the bit layout, with the kind in the top four bits. Integers and date-times are stored plus
// 2^59, so the integer -1 becomes 0x47FFFFFFFFFFFFFF, just below 0. A float with a clear sign bit
// gets that bit set (1 is 0x3F800000, stored as 0xBF800000); one with it set has all 32 bits
// inverted (-1 is 0xBF800000, stored as 0x407FFFFF). "abc" has its bytes directly below the kind,
// its length 3 in bits 4 to 7 and a 1 in the lowest four bits.
TEST(InlineEncoding, EncodesTheDocumentedIds) {
  struct Case {
    std::string_view lexical;
    std::string_view datatype;
    std::uint64_t id;
  };
  const Case cases[] = {
      {"", STR, 0x7000000000000001},
      {"a", STR, 0x7610000000000011},
      {"abc", STR, 0x7616263000000031},
      {"abcdef", STR, 0x7616263646566061},
      {"true", BOOL, 0x7000000000000010},
      {"false", BOOL, 0x7000000000000000},
      {"0", INT, 0x4800000000000000},
      {"42", INT, 0x480000000000002A},
      {"-1", INT, 0x47FFFFFFFFFFFFFF},
      {"-576460752303423488", INT, 0x4000000000000000},  // -2^59
      {"576460752303423487", INT, 0x4FFFFFFFFFFFFFFF},   // 2^59 - 1
      {"0", FLT, 0x5000000080000000},
      {"-0", FLT, 0x500000007FFFFFFF},
      {"1", FLT, 0x50000000BF800000},
      {"-1", FLT, 0x50000000407FFFFF},
      {"0.5", FLT, 0x50000000BF000000},
      {"INF", FLT, 0x50000000FF800000},
      {"-INF", FLT, 0x50000000007FFFFF},
      {"1970-01-01T00:00:00Z", DT, 0x6800000000000000},
      {"1969-12-31T23:59:59Z", DT, 0x67FFFFFFFFFFFFFF},
      {"2000-01-01T00:00:00Z", DT, 0x68000000386D4380},
      {"0001-01-01T00:00:00Z", DT, 0x67FFFFF1886E0900},
      {"9999-12-31T23:59:59Z", DT, 0x6800003AFFF4417F},
  };
  for (const auto& c : cases) {
    Term term = typed(c.lexical, c.datatype);
    auto id = encode_inline(term);
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(id) << c.lexical;
    EXPECT_EQ(id->raw(), c.id) << c.lexical;
    auto back = decode_inline(*id);
    ASSERT_TRUE(back) << c.lexical;
    EXPECT_EQ(*back, term) << c.lexical;
  }
}

TEST(InlineEncoding, LeavesOtherLiteralsToTheDictionary) {
  struct Case {
    std::string_view lexical;
    std::string_view datatype;
  };
  // Besides texts that are out of range or invalid for their type, the list holds valid ones that
  // would come back changed: "+1" and "01" would both decode as "1". 2^63 does not even fit a
  // signed 64-bit integer, so parsing has to cope with overflow too. The other XSD types are
  // refused although a value like 1 would fit, since the id could not tell them from the inline
  // types.
  const Case cases[] = {
      {"abcdefg", STR},
      {"1", BOOL}, {"0", BOOL}, {"TRUE", BOOL}, {" true", BOOL},
      {"576460752303423488", INT},  // 2^59
      {"-576460752303423489", INT},
      {"+1", INT}, {"01", INT}, {"-0", INT}, {"", INT}, {"+", INT}, {"-", INT}, {"1.0", INT},
      {"9223372036854775808", INT},  // 2^63
      {"1.0", FLT}, {"1e0", FLT}, {"+1", FLT}, {"inf", FLT}, {"Infinity", FLT}, {"NaN", FLT},
      {"16777217", FLT},  // reads back as 16777216
      {"2000-01-01T00:00:00.5Z", DT},
      {"2000-01-01T00:00:00.000Z", DT},
      {"2000-01-01T00:00:00+00:00", DT},
      {"2000-01-01T00:00:00", DT},
      {"2000-01-01T24:00:00Z", DT},
      {"0000-01-01T00:00:00Z", DT},
      {"10000-01-01T00:00:00Z", DT},
      {"2000-01-01T00:00:60Z", DT},
      {"", DT},
      {"1", "http://www.w3.org/2001/XMLSchema#int"},
      {"1", "http://www.w3.org/2001/XMLSchema#double"},
      {"1", "http://www.w3.org/2001/XMLSchema#decimal"},
      {"2000-01-01", "http://www.w3.org/2001/XMLSchema#date"},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(encode_inline(typed(c.lexical, c.datatype))) << c.lexical << " " << c.datatype;
  // The plain literal "a" is inline, but its layout has no field for a language tag or direction,
  // so these would lose theirs.
  EXPECT_FALSE(encode_inline(Term::lang_literal("a", "en")));
  EXPECT_FALSE(encode_inline(Term::lang_literal("a", "en", rdf::Direction::Ltr)));
  EXPECT_FALSE(encode_inline(Term::iri("a")));
}

TEST(InlineEncoding, SmallStringsHoldAnyUtf8) {
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // at "ab".
  const std::string nul("ab\0cde", 6);
  // Three characters but six bytes, the most that fit: the limit counts bytes.
  const std::string three_two_byte_chars = "\xC3\xA9\xC3\xA8\xC3\xAA";
  for (const std::string& s : {nul, three_two_byte_chars}) {
    auto id = encode_inline(Term::literal(s));
    ASSERT_TRUE(id);
    EXPECT_EQ(decode_inline(*id), Term::literal(s));
  }
  // A byte sequence that is not UTF-8 would not decode back, so it is not inline.
  EXPECT_FALSE(encode_inline(Term::literal("\xC3")));
  EXPECT_FALSE(encode_inline(Term::literal("\xFF\xFE")));
}

TEST(InlineEncoding, RejectsIdsItNeverProduces) {
  // The first five have a kind that holds values, but a payload no term encodes to. The last four
  // have kinds whose payload is not a value at all.
  const std::uint64_t rejected[] = {
      0x7000000000000071,  // string length 7
      0x7FF0000000000011,  // one byte 0xFF: not UTF-8
      0x7000000000000002,  // neither boolean nor string
      0x6FFFFFFFFFFFFFFF,  // seconds in year 10000 and beyond
      0x6000000000000000,  // far before year 1
      0x0000000000000000,  // Iri
      0x3000000000000000,  // Vocab
      0x8000000000000000,  // TripleTerm
      0xE000000000000000,  // Ephemeral
  };
  for (std::uint64_t raw : rejected) EXPECT_FALSE(decode_inline(TermId(raw))) << std::hex << raw;
}

TEST(InlineEncoding, CivilConversions) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // 10957 days of 86400 seconds are 946684800, or 0x386D4380, the offset seen in the id of
  // 2000-01-01 above.
  EXPECT_EQ(days_from_civil(2000, 1, 1), 10957);
  EXPECT_EQ(days_from_civil(1, 1, 1), -719162);
  // The argument counts seconds, not days. For -1 the split must round down, to day -1 and second
  // 86399 of it; rounding toward zero would leave day 0 and a negative time.
  EXPECT_EQ(civil_from_days(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(civil_from_days(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(civil_from_days(253402300799), "9999-12-31T23:59:59Z");
  EXPECT_FALSE(civil_from_days(253402300800));  // year 10000
  EXPECT_FALSE(civil_from_days(-62135596801));  // year 0
}

// Random values: encode then decode gives the term back, and id order is value order.
class InlineRandom : public ::testing::Test {
 protected:
  // Seeded afresh for each test, so a rerun draws other values and may not repeat a failure.
  std::mt19937_64 rng{std::random_device{}()};
};

TEST_F(InlineRandom, IntegersRoundTripInOrder) {
  // Both ends are included, which makes this exactly the inline range; one step further and the
  // encoding below would be refused.
  std::uniform_int_distribution<std::int64_t> dist(-(std::int64_t{1} << 59),
                                                   (std::int64_t{1} << 59) - 1);
  std::vector<std::pair<std::int64_t, TermId>> values;
  for (int i = 0; i < 5000; ++i) {
    // Every tenth value is reduced to -999..999, since a draw from the full range is almost never
    // that small. These also make repeated values likely.
    std::int64_t v = i % 10 == 0 ? dist(rng) % 1000 : dist(rng);
    Term term = typed(std::to_string(v), INT);
    auto id = encode_inline(term);
    ASSERT_TRUE(id) << v;
    ASSERT_EQ(decode_inline(*id), term);
    values.emplace_back(v, *id);
  }
  std::sort(values.begin(), values.end());
  // Both comparisons must agree for each pair of neighbours. Equal values must have equal ids: the
  // sort puts differing ids of one value in ascending order, so the right side would be true and
  // the left false.
  for (std::size_t i = 1; i < values.size(); ++i)
    EXPECT_EQ(values[i - 1].first < values[i].first, values[i - 1].second < values[i].second);
}

TEST_F(InlineRandom, FloatsRoundTripInOrder) {
  std::vector<std::pair<float, TermId>> values;
  for (int i = 0; i < 5000; ++i) {
    // Random bits rather than a random number, so that every exponent, subnormals and both signs
    // turn up.
    float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    // NaN is not inline, and it would break the ordering that the sort below relies on.
    if (std::isnan(v)) continue;
    Term term = typed(xsd::format_float(v), FLT);
    auto id = encode_inline(term);
    ASSERT_TRUE(id) << term.value();
    ASSERT_EQ(decode_inline(*id), term);
    values.emplace_back(v, *id);
  }
  // Random bits would hardly ever hit these four, so they are added by hand.
  for (float special : {0.0f, -0.0f, INFINITY, -INFINITY})
    values.emplace_back(special, *encode_inline(typed(xsd::format_float(special), FLT)));
  // Value order, with -0 just below 0.
  auto less = [](const auto& a, const auto& b) {
    // 0 and -0 compare equal as floats although their ids differ, so only the sign bit can put
    // them in the order of their ids.
    if (a.first == b.first) return std::signbit(a.first) && !std::signbit(b.first);
    return a.first < b.first;
  };
  std::sort(values.begin(), values.end(), less);
  for (std::size_t i = 1; i < values.size(); ++i)
    EXPECT_EQ(less(values[i - 1], values[i]), values[i - 1].second < values[i].second)
        << values[i - 1].first << " " << values[i].first;
}

TEST_F(InlineRandom, DateTimesRoundTripInOrder) {
  // Every second from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
  std::uniform_int_distribution<std::int64_t> dist(-62135596800, 253402300799);
  std::vector<std::pair<std::int64_t, TermId>> values;
  for (int i = 0; i < 5000; ++i) {
    std::int64_t s = dist(rng);
    auto text = civil_from_days(s);
    ASSERT_TRUE(text) << s;
    Term term = typed(*text, DT);
    auto id = encode_inline(term);
    ASSERT_TRUE(id) << *text;
    ASSERT_EQ(decode_inline(*id), term);
    // The cast of a negative second wraps modulo 2^64 and the addition wraps it back: -1 gives
    // 2^59 - 1.
    EXPECT_EQ(id->payload(), static_cast<std::uint64_t>(s) + (std::uint64_t{1} << 59));
    values.emplace_back(s, *id);
  }
  std::sort(values.begin(), values.end());
  for (std::size_t i = 1; i < values.size(); ++i)
    EXPECT_EQ(values[i - 1].first < values[i].first, values[i - 1].second < values[i].second);
}

}  // namespace
}  // namespace quarn::core
