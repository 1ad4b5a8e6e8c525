/*
 * Checks the text side of the XSD datatypes: which strings a datatype accepts, what canonical text
 * an accepted string turns into, and how a datatype maps to its IRI and back. The first two are
 * tables of cases run through is_valid_lexical and canonical_lexical, the last a round trip over
 * the enum. Strings are judged exactly as given, with no trimming first, so a leading blank makes
 * a boolean or an integer invalid.
 */
#include "xsd/lexical.h"

#include <gtest/gtest.h>

namespace quarn::xsd {
namespace {

using D = Datatype;

TEST(Lexical, ValidityForEveryDatatype) {
  struct Case {
    Datatype type;
    // A literal holding a NUL byte needs its length spelled out, as the "nul" row does with 4.
    // Built from the bare pointer, the view would end before the NUL and the row would test the
    // valid text "nul".
    std::string_view lexical;
    bool valid;
  };
  // Validity is not the same as fitting a machine type: a 40-digit integer, 1e99999 as a float and
  // a 14-digit year all pass, while Long and UnsignedByte do enforce their bounds. In base64 the
  // last character before the padding must leave its unused bits zero: in "SGVsbG9=" the 9 stands
  // for 61, binary 111101, whose low two bits are not zero, whereas 8 stands for 60, binary
  // 111100, and passes.
  const Case cases[] = {
      {D::String, "any text\twith tab", true},
      {D::String, std::string_view("nul\0", 4), false},
      {D::String, "\x01", true},
      {D::String, "\xEF\xBF\xBE", false},  // U+FFFE
      {D::String, "\xC3\x28", false},  // malformed UTF-8
      {D::NormalizedString, "a b", true},
      {D::NormalizedString, "a\nb", false},
      {D::Token, "a b c", true},
      {D::Token, " a", false},
      {D::Token, "a  b", false},
      {D::Language, "en", true},
      {D::Language, "en-US", true},
      {D::Language, "zh-Hant-TW", true},
      {D::Language, "x-private1", true},
      {D::Language, "1en", false},
      {D::Language, "en_US", false},
      {D::Language, "toolonglang", false},
      {D::Language, "en-", false},
      {D::Language, "", false},
      {D::Name, "ns:local", true},
      {D::Name, "1abc", false},
      {D::NCName, "local-name.1", true},
      {D::NCName, "ns:local", false},
      {D::NCName, "\xC3\xA9t\xC3\xA9", true},
      {D::ID, "_id", true},
      {D::IDREF, "-id", false},
      {D::ENTITY, "ent", true},
      {D::NMTOKEN, "1-2.3", true},
      {D::NMTOKEN, "a b", false},
      {D::Boolean, "true", true},
      {D::Boolean, "1", true},
      {D::Boolean, "0", true},
      {D::Boolean, "TRUE", false},
      {D::Boolean, " true", false},
      {D::AnyURI, "http://example.org/a b", true},
      {D::AnyURI, "", true},
      {D::HexBinary, "0FB7", true},
      {D::HexBinary, "0fb7", true},
      {D::HexBinary, "0FB", false},
      {D::HexBinary, "0G", false},
      {D::HexBinary, "", true},
      {D::Base64Binary, "SGVsbG8=", true},
      {D::Base64Binary, "SGVs bG8=", true},
      {D::Base64Binary, "SGVsbA==", true},
      {D::Base64Binary, "SGVsbB==", false},  // unused bits must be zero
      {D::Base64Binary, "SGVsbG9=", false},
      {D::Base64Binary, "SGVsbG8", false},
      {D::Base64Binary, " SGVsbG8=", false},
      {D::Base64Binary, "SG  VsbG8=", false},
      {D::Base64Binary, "SGV=bG8=", false},
      {D::Base64Binary, "", true},
      {D::Integer, "1234567890123456789012345678901234567890", true},  // 40 digits
      {D::Integer, "-0", true},
      {D::Integer, " 1", false},
      {D::NonNegativeInteger, "1234567890123456789012345678901234567890", true},
      {D::NonNegativeInteger, "-1234567890123456789012345678901234567890", false},
      {D::Long, "1234567890123456789012345678901234567890", false},
      {D::UnsignedByte, "256", false},
      {D::Decimal, "1234567890123456789012345678901234567890.5", true},
      {D::Decimal, "1.5e3", false},
      {D::Float, "1e99999", true},
      {D::Float, "INF", true},
      {D::Float, "Infinity", false},
      {D::Double, "-0", true},
      {D::Double, "1.7976931348623157E309", true},
      {D::DateTime, "0000-01-01T00:00:00Z", true},
      {D::DateTime, "99999999999999-01-01T00:00:00Z", true},  // beyond 12 digits: still valid
      {D::DateTime, "2000-01-01T23:59:60Z", false},
      {D::DateTime, "2000-01-01T24:00:00Z", true},
      {D::DateTime, "2000-01-01T00:00:00+14:01", false},
      {D::DateTimeStamp, "2000-01-01T00:00:00", false},
      {D::Date, "2000-02-30", false},
      {D::Time, "24:00:00", true},
      {D::GYear, "0000", true},
      {D::GYearMonth, "2000-13", false},
      {D::GMonth, "--01", true},
      {D::GMonthDay, "--02-29", true},
      {D::GDay, "---00", false},
      {D::Duration, "P1Y2M3DT4H5M6.7S", true},
      {D::Duration, "P", false},
      {D::YearMonthDuration, "P1Y2M", true},
      {D::YearMonthDuration, "P1D", false},
      {D::DayTimeDuration, "PT1H", true},
      {D::DayTimeDuration, "P1M", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_lexical(c.type, c.lexical), c.valid)
        << datatype_iri(c.type) << " \"" << c.lexical << "\"";
}

TEST(Lexical, CanonicalForms) {
  struct Case {
    Datatype type;
    std::string_view lexical, canonical;
  };
  // Integers drop the sign of zero but floats keep it, so "-0" becomes "0" and "-0.0" becomes
  // "-0". The 1e23 row pins the shortest digits that identify the double, padded with zeros; the
  // exact value of that double would print as 99999999999999991611392. Leading zeros do not count
  // towards a range, so "0065535" still fits UnsignedShort.
  const Case cases[] = {
      {D::Boolean, "1", "true"},
      {D::Boolean, "0", "false"},
      {D::Integer, "+007", "7"},
      {D::Integer, "-0", "0"},
      {D::UnsignedShort, "0065535", "65535"},
      {D::Decimal, "1.0", "1"},
      {D::Decimal, "-0.50", "-0.5"},
      {D::Float, "1.0", "1"},
      {D::Float, "1e0", "1"},
      {D::Float, "-0.0", "-0"},
      {D::Float, "+INF", "INF"},
      {D::Double, "1e23", "100000000000000000000000"},
      {D::Double, "1.5E-3", "0.0015"},
      {D::DateTime, "2000-01-01T00:00:00.000+00:00", "2000-01-01T00:00:00Z"},
      {D::Duration, "PT60M", "PT1H"},
      {D::HexBinary, "0fb7", "0FB7"},
      {D::Base64Binary, "SGVs bG8=", "SGVsbG8="},
      {D::Token, "a b", "a b"},
  };
  for (const auto& c : cases) {
    auto r = canonical_lexical(c.type, c.lexical);
    // Stops the test before an empty result is dereferenced, so rows after a refused one do not
    // run.
    ASSERT_TRUE(r) << c.lexical;
    EXPECT_EQ(*r, c.canonical) << c.lexical;
  }
}

TEST(Lexical, DatatypeIris) {
  EXPECT_EQ(datatype_from_iri("http://www.w3.org/2001/XMLSchema#dateTimeStamp"), D::DateTimeStamp);
  EXPECT_EQ(datatype_from_iri("http://www.w3.org/2001/XMLSchema#NMTOKEN"), D::NMTOKEN);
  // A name in the XSD namespace is not enough: one without a Datatype gives an empty result, as
  // does the bare namespace. The last of the three has a known local name, int, under a foreign
  // namespace.
  EXPECT_FALSE(datatype_from_iri("http://www.w3.org/2001/XMLSchema#QName"));
  EXPECT_FALSE(datatype_from_iri("http://www.w3.org/2001/XMLSchema#"));
  EXPECT_FALSE(datatype_from_iri("http://example.org/int"));
  // Relies on the enumerators running from 0 without gaps up to DayTimeDuration. One added after
  // it would go unchecked until this bound moves.
  for (int i = 0; i <= static_cast<int>(D::DayTimeDuration); ++i) {
    auto d = static_cast<Datatype>(i);
    // Two datatypes sharing an IRI would fail here, since the lookup can return just one of them.
    EXPECT_EQ(datatype_from_iri(datatype_iri(d)), d) << datatype_iri(d);
  }
}

}  // namespace
}  // namespace quarn::xsd
