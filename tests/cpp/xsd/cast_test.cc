/*
 * Checks conversion and comparison of XSD values across datatypes. Casting is tested twice: from
 * text to text through cast_lexical, and on a parsed value through cast, where the datatype
 * carried by the result can be seen. Comparison parses both sides with their own datatypes first,
 * so the order comes from values and not from their spelling. The tables hold one row per rule,
 * and the tests share no state.
 */
#include "xsd/cast.h"

#include <gtest/gtest.h>

namespace quarn::xsd {
namespace {

using D = Datatype;

// Casts as SPARQL calls them; an empty result means the cast is an error.
TEST(Cast, XPathConstructorFunctions) {
  struct Case {
    std::string_view lexical;
    Datatype from, to;
    std::string_view result;
  };
  // Narrowing drops the fraction before the range is checked: 127.9 becomes 127 and fits a Byte,
  // while 300 does not. Float to Double keeps the exact binary value, so 0.1 shows as
  // 0.10000000149011612. Double to Float turns 1e40, beyond the largest float, into INF and not
  // into an error.
  const Case cases[] = {
      // From strings: the target's lexical space, surrounding whitespace removed.
      {"-10.2E3", D::String, D::Double, "-10200"},
      {"-10.2E3", D::String, D::Decimal, ""},
      {"-10.2E3", D::String, D::Integer, ""},
      {"+33.3300", D::String, D::Decimal, "33.33"},
      {"+33.3300", D::String, D::Float, "33.33"},
      {" 13 ", D::String, D::Integer, "13"},
      {"1.5", D::String, D::Integer, ""},
      {"string", D::String, D::Boolean, ""},
      {"1", D::String, D::Boolean, "true"},
      {"0E1", D::String, D::Float, "0"},
      {"2002-10-10T17:00:00Z", D::String, D::DateTime, "2002-10-10T17:00:00Z"},
      {"2002-10-10T17:00:00Z", D::String, D::Double, ""},
      {"PT60M", D::String, D::DayTimeDuration, "PT1H"},
      {"300", D::String, D::Byte, ""},
      // Booleans.
      {"0", D::Boolean, D::String, "false"},
      {"true", D::Boolean, D::Decimal, "1"},
      {"true", D::Boolean, D::Double, "1"},
      {"false", D::Boolean, D::Integer, "0"},
      // Numbers to booleans: zero and NaN are false.
      {"0.0", D::Decimal, D::Boolean, "false"},
      {"NaN", D::Double, D::Boolean, "false"},
      {"-0", D::Float, D::Boolean, "false"},
      {"0.1", D::Double, D::Boolean, "true"},
      // Between numbers.
      {"1.25", D::Float, D::Decimal, "1.25"},
      {"-7.875", D::Float, D::Double, "-7.875"},
      {"0.1", D::Float, D::Double, "0.10000000149011612"},
      {"2.5", D::Decimal, D::Integer, "2"},
      {"-2.5", D::Double, D::Integer, "-2"},
      {"1e3", D::Double, D::Integer, "1000"},
      {"NaN", D::Double, D::Integer, ""},
      {"INF", D::Float, D::Decimal, ""},
      {"1e300", D::Double, D::Integer, ""},
      {"300", D::Integer, D::Byte, ""},
      {"-1", D::Integer, D::UnsignedInt, ""},
      {"127.9", D::Decimal, D::Byte, "127"},
      {"1e40", D::Double, D::Float, "INF"},
      {"0.1", D::Double, D::Float, "0.1"},
      {"13", D::Int, D::String, "13"},
      {"0013", D::Int, D::String, "13"},
      // Dates and durations.
      {"2002-10-10T17:00:00Z", D::DateTime, D::Date, "2002-10-10Z"},
      {"2002-10-10T17:00:00Z", D::DateTime, D::Integer, ""},
      {"2002-10-10", D::Date, D::DateTime, "2002-10-10T00:00:00"},
      {"P1Y2M3DT4H", D::Duration, D::YearMonthDuration, "P1Y2M"},
      {"P1Y", D::YearMonthDuration, D::Duration, "P1Y"},
      {"P1Y", D::YearMonthDuration, D::DateTime, ""},
      // Other string-like types.
      {"http://example.org/", D::AnyURI, D::String, "http://example.org/"},
      {"0fb7", D::HexBinary, D::String, "0FB7"},
      {"a b", D::String, D::Token, "a b"},
      {" a", D::String, D::Token, ""},
      {"abc", D::String, D::Language, "abc"},
  };
  for (const auto& c : cases) {
    auto r = cast_lexical(c.lexical, c.from, c.to);
    std::string label = std::string(c.lexical) + " as " + std::string(datatype_iri(c.to));
    // Since empty text marks an error here, a cast whose correct result is the empty string cannot
    // be a row of this table.
    if (c.result.empty()) {
      EXPECT_FALSE(r) << label << " gave " << r.value_or("");
    } else {
      // Must stop the test on failure, because the next line reads the value.
      ASSERT_TRUE(r) << label << ": " << r.error().message;
      EXPECT_EQ(*r, c.result) << label;
    }
  }
}

TEST(Cast, CastValuesKeepTheTargetDatatype) {
  auto v = cast(parse_value("5", D::String).value(), D::Short);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->datatype, D::Short);
  // The number itself is held as a plain Integer; that it is a Short is known only from the
  // datatype field, so a cast has to set both.
  EXPECT_EQ(std::get<Numeric>(v->data).type(), NumericType::Integer);
}

TEST(Cast, ValueOrderAcrossDatatypes) {
  using O = std::partial_ordering;
  struct Case {
    std::string_view a;
    Datatype ta;
    std::string_view b;
    Datatype tb;
    O order;
  };
  // Numbers compare by value across types, so 2 is less than 10 although its text sorts after it.
  // P1D is 24 hours and so less than PT25H. Unordered covers two cases: types that do not compare,
  // such as Integer with String, and types with equality only, such as HexBinary, where 00 and 01
  // are merely different.
  const Case cases[] = {
      {"1", D::Int, "1.0", D::Decimal, O::equivalent},
      {"2", D::Byte, "10", D::Integer, O::less},
      {"abc", D::String, "abd", D::String, O::less},
      {"\xC3\xA9", D::String, "z", D::String, O::greater},  // code point order
      {"abc", D::Token, "abc", D::String, O::equivalent},
      {"1", D::Integer, "1", D::String, O::unordered},
      {"false", D::Boolean, "true", D::Boolean, O::less},
      {"1", D::Boolean, "true", D::Boolean, O::equivalent},
      {"2000-01-01", D::Date, "2000-01-02", D::Date, O::less},
      {"2000-01-01", D::Date, "2000-01-01T00:00:00", D::DateTime, O::unordered},
      {"P1D", D::DayTimeDuration, "PT25H", D::Duration, O::less},
      {"0fb7", D::HexBinary, "0FB7", D::HexBinary, O::equivalent},
      {"00", D::HexBinary, "01", D::HexBinary, O::unordered},
      {"http://a/", D::AnyURI, "http://b/", D::AnyURI, O::less},
  };
  for (const auto& c : cases) {
    auto a = parse_value(c.a, c.ta), b = parse_value(c.b, c.tb);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.order) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace quarn::xsd
