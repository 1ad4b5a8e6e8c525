// The one lexical-form checker with each caller's leniency as one table: XML Schema's own rules
// (the value layer's), and the sh:datatype checks of the native and adapted SHACL engines, which
// differ on purpose (their rows of EngineDifferences). Each row holds the answer for every
// caller, so a change to the checker that moves any caller's answer shows as its row.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "rdf/vocab.h"
#include "shacl/common/engine_differences.h"
#include "xsd/datatype.h"
#include "xsd/lexical.h"

namespace quarn::shacl {
namespace {

// Given as a full IRI because it is in the RDF namespace, and iri_of would put a bare local name
// into the XSD one.
constexpr const char* RDF_LANG_STRING = "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";
// Stands for a datatype that neither XSD nor RDF defines.
constexpr const char* OTHER_IRI = "http://example.org/datatype";

// One lexical form of one datatype (an XSD local name, or a full IRI) and the answers of the
// three callers in order: XML Schema's rules, the native engine, the adapted engine; 'T' valid,
// 'F' invalid, '-' where the caller takes no such datatype.
struct Case {
  // A bare name such as "byte" or a text starting with "http"; iri_of tells them apart by that
  // prefix.
  const char* datatype;
  // Taken exactly as written: blanks are not trimmed beforehand, so " 1" and "1 " are separate
  // inputs from "1".
  std::string_view text;
  // Three letters, compared as one string. "TFT" for the integer 9223372036854775808 says that XML
  // Schema and the adapted engine accept it and the native engine refuses it.
  const char* answers;
};

const Case CASES[] = {
    // string family: XML characters, whitespace rules, names
    {"string", "", "TTT"}, {"string", "abc", "TTT"}, {"string", "a\tb", "TTT"},
    {"string", "\xC3\xA9t\xC3\xA9", "TTT"},
    {"string", "\xC3", "FTT"}, {"string", "\xEF\xBF\xBE", "FTT"}, {"string", "\xFF", "FTT"},
    {"normalizedString", "a b", "TTT"}, {"normalizedString", "a\nb", "FTT"},
    {"token", "a b", "TTT"}, {"token", " a", "FTT"}, {"token", "a  b", "FTT"}, {"token", "", "TTT"},
    {"language", "en-US", "TTT"}, {"language", "en_US", "FTT"}, {"language", "", "FTT"},
    {"language", "toolongtag", "FTT"},
    {"Name", "a:b", "TTT"}, {"Name", "1a", "FTT"}, {"NCName", "ab", "TTT"},
    {"NCName", "a:b", "FTT"},
    {"NMTOKEN", "1a", "TTT"}, {"NMTOKEN", "", "FTT"}, {"ID", "x", "TTT"}, {"IDREF", "a:b", "FTT"},
    {"ENTITY", "\xC3\xA9", "TTT"},
    {"anyURI", "http://example.org/a", "TTT"}, {"anyURI", "a b", "TTT"}, {"anyURI", "\xFF", "FTT"},
    {"base64Binary", "QUJD", "TTT"}, {"base64Binary", "QUJ", "FTT"},
    {"base64Binary", "QU JD", "TTT"},
    {"base64Binary", "QUI=", "TTT"}, {"base64Binary", "QUJ=", "FTT"}, {"base64Binary", "", "TTT"},
    {"hexBinary", "0aFF", "TTT"}, {"hexBinary", "0aF", "FTT"}, {"hexBinary", "zz", "FTT"},
    {"hexBinary", "", "TTT"},
    // booleans
    {"boolean", "true", "TTT"}, {"boolean", "false", "TTT"}, {"boolean", "1", "TTT"},
    {"boolean", "0", "TTT"},
    {"boolean", "True", "FFF"}, {"boolean", " true", "FFF"}, {"boolean", "", "FFF"},
    {"boolean", "maybe", "FFF"},
    // decimals
    {"decimal", "1", "TTT"}, {"decimal", "-1.5", "TTT"}, {"decimal", "+.5", "TTT"},
    {"decimal", "5.", "TTT"},
    {"decimal", ".", "FFF"}, {"decimal", "", "FFF"}, {"decimal", "+", "FFF"},
    {"decimal", "1e5", "FFF"}, {"decimal", "1,5", "FFF"},
    {"decimal", " 1", "FFF"}, {"decimal", "INF", "FFF"}, {"decimal", "1.2.3", "FFF"},
    {"decimal", "123456789012345678901234567890.123456789012345678901", "TFT"},
    {"decimal", "\xD9\xA3", "FFF"},
    // xsd:integer: signs, blanks, sizes
    {"integer", "0", "TTT"}, {"integer", "+1", "TTT"}, {"integer", "-0", "TTT"},
    {"integer", "", "FFF"}, {"integer", "+", "FFF"},
    {"integer", "-", "FFF"}, {"integer", "1.0", "FFF"}, {"integer", " 1", "FFF"},
    {"integer", "1 ", "FFF"},
    {"integer", "++1", "FFF"}, {"integer", "0x10", "FFF"}, {"integer", "\xEF\xBC\x91", "FFF"},
    {"integer", "9223372036854775807", "TTT"}, {"integer", "9223372036854775808", "TFT"},
    {"integer", "-9223372036854775808", "TTT"}, {"integer", "-9223372036854775809", "TFT"},
    {"integer", "170141183460469231731687303715884105727", "TFT"},
    {"integer", "170141183460469231731687303715884105728", "TFT"},
    {"integer", "99999999999999999999999999999999999999999", "TFT"},
    {"integer", "000000000000000000000000000000000000000000001", "TTT"},
    // the types derived from xsd:integer: their ranges and sizes
    {"nonPositiveInteger", "0", "TTT"}, {"nonPositiveInteger", "-0", "TTT"},
    {"nonPositiveInteger", "1", "FFF"},
    {"nonPositiveInteger", "-99999999999999999999999999999999999999999", "TFT"},
    {"negativeInteger", "-1", "TTT"}, {"negativeInteger", "-0", "FFF"},
    {"negativeInteger", "0", "FFF"},
    {"negativeInteger", "-99999999999999999999999999999999999999999", "TFT"},
    {"long", "9223372036854775807", "TTT"}, {"long", "9223372036854775808", "FFF"},
    {"long", "-9223372036854775808", "TTT"}, {"long", "-9223372036854775809", "FFF"},
    {"long", "99999999999999999999999999999999999999999", "FFF"}, {"long", "1.0", "FFF"},
    {"int", "2147483647", "TTT"}, {"int", "2147483648", "FFF"}, {"int", "-2147483648", "TTT"},
    {"int", "-2147483649", "FFF"},
    {"short", "32767", "TTT"}, {"short", "32768", "FFF"}, {"short", "-32768", "TTT"},
    {"short", "-32769", "FFF"},
    {"byte", "127", "TTT"}, {"byte", "128", "FFF"}, {"byte", "-128", "TTT"},
    {"byte", "-129", "FFF"}, {"byte", "+0", "TTT"},
    {"byte", "300", "FFF"}, {"byte", "", "FFF"},
    {"nonNegativeInteger", "-0", "TTT"}, {"nonNegativeInteger", "-1", "FFF"},
    {"nonNegativeInteger", "+5", "TTT"},
    {"nonNegativeInteger", "99999999999999999999999999999999999999999", "TFT"},
    {"unsignedLong", "18446744073709551615", "TTT"},
    {"unsignedLong", "18446744073709551616", "FFF"},
    {"unsignedLong", "-0", "TTT"}, {"unsignedLong", "-1", "FFF"},
    {"unsignedInt", "4294967295", "TTT"}, {"unsignedInt", "4294967296", "FFF"},
    {"unsignedShort", "65535", "TTT"}, {"unsignedShort", "65536", "FFF"},
    {"unsignedByte", "255", "TTT"}, {"unsignedByte", "256", "FFF"}, {"unsignedByte", "-0", "TTT"},
    {"positiveInteger", "0", "FFF"}, {"positiveInteger", "1", "TTT"},
    {"positiveInteger", "+1", "TTT"},
    {"positiveInteger", "-1", "FFF"},
    {"positiveInteger", "99999999999999999999999999999999999999999", "TFT"},
    // float and double: forms, special values in their letter cases
    {"double", "1", "TTT"}, {"double", "1.5e3", "TTT"}, {"double", "1.5E-3", "TTT"},
    {"double", "5.", "TTT"},
    {"double", ".5e-3", "TTT"}, {"double", "1e", "FFF"}, {"double", "e5", "FFF"},
    {"double", ".", "FFF"}, {"double", "", "FFF"},
    {"double", " 1", "FFF"}, {"double", "1e400", "TTT"}, {"double", "0x10", "FFF"},
    {"double", "INF", "TTT"},
    {"double", "-INF", "TTT"}, {"double", "+INF", "TTT"}, {"double", "NaN", "TTT"},
    {"double", "nan", "FTF"},
    {"double", "NAN", "FTF"}, {"double", "+NaN", "FTF"}, {"double", "inf", "FTF"},
    {"double", "Infinity", "FTF"},
    {"double", "-infinity", "FTF"},
    {"float", "1", "TTT"}, {"float", ".5e-3", "TTT"}, {"float", "-INF", "TTT"},
    {"float", "+INF", "TTT"}, {"float", "NaN", "TTT"},
    {"float", "inf", "FTF"}, {"float", "1e40", "TTT"}, {"float", "abc", "FFF"},
    // dateTime and dateTimeStamp: timezones, 24:00, leap seconds
    {"dateTime", "2020-01-01T00:00:00", "TTT"}, {"dateTime", "2020-01-01T00:00:00Z", "TTT"},
    {"dateTime", "2020-01-01T00:00:00+05:30", "TTT"},
    {"dateTime", "2020-01-01T00:00:00+14:01", "FFF"},
    {"dateTime", "2020-01-01T24:00:00", "TTT"}, {"dateTime", "2020-01-01T24:00:01", "FFF"},
    {"dateTime", "2016-12-31T23:59:60Z", "FFF"}, {"dateTime", "2020-02-30T00:00:00", "FFF"},
    {"dateTime", "2020-01-01", "FFF"}, {"dateTime", "", "FFF"},
    {"dateTime", " 2020-01-01T00:00:00", "FFF"},
    {"dateTime", "-0001-01-01T00:00:00", "TTT"}, {"dateTime", "2020-01-01T00:00:00.123456Z", "TTT"},
    {"dateTimeStamp", "2020-01-01T00:00:00", "FTT"},
    {"dateTimeStamp", "2020-01-01T00:00:00Z", "TTT"},
    {"dateTimeStamp", "2020-01-01T00:00:00-08:00", "TTT"},
    {"dateTimeStamp", "2020-13-01T00:00:00Z", "FFT"},
    {"dateTimeStamp", "2016-12-31T23:59:60Z", "FFT"}, {"dateTimeStamp", "anything", "FFT"},
    // the other date and time types
    {"date", "2020-02-29", "TTT"}, {"date", "2021-02-29", "FTF"}, {"date", "2020-01-01Z", "TTT"},
    {"date", "2020-1-1", "FTF"},
    {"time", "24:00:00", "TTT"}, {"time", "12:00:00Z", "TTT"}, {"time", "25:00:00", "FTF"},
    {"time", "23:59:60", "FTF"},
    {"gYear", "2020", "TTT"}, {"gYear", "20", "FTT"}, {"gYear", "anything", "FTT"},
    {"gYearMonth", "2020-01", "TTT"},
    {"gYearMonth", "2020-13", "FTT"}, {"gMonth", "--01", "TTT"}, {"gMonth", "--13", "FTT"},
    {"gMonthDay", "--02-29", "TTT"},
    {"gMonthDay", "--02-30", "FTT"}, {"gDay", "---31", "TTT"}, {"gDay", "---32", "FTT"},
    // durations
    {"duration", "P1Y2M", "TTT"}, {"duration", "P", "FFF"}, {"duration", "PT", "FFF"},
    {"duration", "P1D", "TTT"},
    {"duration", "-P1D", "TTT"}, {"duration", "PT1.5S", "TTT"}, {"duration", "P1.5Y", "FFF"},
    {"duration", "", "FFF"},
    {"yearMonthDuration", "P1Y", "TTT"}, {"yearMonthDuration", "P1D", "FFT"},
    {"yearMonthDuration", "P", "FFT"},
    {"dayTimeDuration", "P1D", "TTT"}, {"dayTimeDuration", "P1Y", "FFT"},
    {"dayTimeDuration", "PT1H", "TTT"},
    // datatypes outside the XSD ones checked here
    {"anySimpleType", "anything", "-TT"}, {RDF_LANG_STRING, "anything", "-TT"},
    {OTHER_IRI, "anything", "-TT"},
};

// Expands a row's datatype to the full IRI that the lookup and both engines' checks take: "byte"
// becomes the XSD namespace followed by "byte", while RDF_LANG_STRING comes back unchanged.
std::string iri_of(const char* datatype) {
  std::string name(datatype);
  // The prefix test is enough for this table, as no XSD local name in it starts with "http".
  return name.starts_with("http") ? name : std::string(rdf::ns::XSD) + name;
}

// Yields only 'T' or 'F'. The third letter, '-', depends on the datatype and not on the text, so
// the loop adds it itself.
char answer(bool valid) { return valid ? 'T' : 'F'; }

// The order of the three appends is the order of the letters in Case::answers; swapping two of
// them would compare one caller's answer with another's.
TEST(LexicalLeniency, EachCallerKeepsItsAnswers) {
  // A mismatch does not stop the loop, so one run lists all the rows that a change has moved.
  for (const Case& c : CASES) {
    std::string iri = iri_of(c.datatype);
    std::string got;
    // Empty for an IRI that the value layer has no datatype for, as in the last three rows. Those
    // expect "-TT": the engines are still asked, and they accept the text.
    auto type = xsd::datatype_from_iri(iri);
    // The strictest answer for malformed text: it refuses broken UTF-8 in a string, "nan" in lower
    // case and a dateTimeStamp without a timezone. It sets no size limit on xsd:integer, where 41
    // digits are still valid. The lookup has to succeed first, since check_lexical takes the
    // datatype and not its IRI.
    got += type ? answer(xsd::check_lexical(*type, c.text).has_value()) : '-';
    // The native engine differs from XML Schema both ways. It refuses an xsd:integer outside the
    // signed 64-bit range, so 9223372036854775807 passes and 9223372036854775808 does not, while a
    // long row of zeros before a 1 passes, so the value counts and not the length. It accepts more
    // elsewhere: "nan" and "Infinity" as doubles, and the date 2021-02-29. For dateTimeStamp it
    // does without the timezone but still refuses month 13.
    got += answer(xsd::is_valid_lexical(iri, c.text, NATIVE_ENGINE.lexical_forms));
    // The adapted engine refuses nothing in the table that XML Schema accepts, large integers
    // included. It is stricter than the native engine on "nan" and on the date 2021-02-29, and
    // looser on dateTimeStamp, where even "anything" passes, and on the two derived durations,
    // where "P1D" passes as a yearMonthDuration.
    got += answer(xsd::is_valid_lexical(iri, c.text, ADAPTED_ENGINE.lexical_forms));
    // One comparison for all three callers, so a failure prints the whole row, such as "TTT"
    // against "TFT", and the place of the differing letter names the caller. The datatype and text
    // follow, as many rows expect the same letters.
    EXPECT_EQ(got, c.answers) << c.datatype << " \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace quarn::shacl
