#include "rdf/language_tag.h"

#include <gtest/gtest.h>

namespace quarn::rdf {
namespace {

struct TagCase {
  const char* tag;
  bool well_formed;
};

constexpr TagCase TAGS[] = {
    // language, extlang, script, region, variant, extension, private use
    {"de", true},
    {"EN", true},
    {"zh-Hant", true},
    {"sr-Latn-RS", true},
    {"zh-cmn-Hans-CN", true},
    {"zh-yue-HK", true},
    {"abc-def-ghi-jkl", true},  // three extlangs
    {"es-419", true},
    {"sl-rozaj-biske", true},
    {"de-CH-1901", true},
    {"hy-Latn-IT-arevela", true},
    {"en-US-u-islamcal", true},
    {"zh-CN-a-myext-x-private", true},
    {"en-a-myext-b-another", true},
    {"de-CH-x-phonebk", true},
    {"qaa-Qaaa-QM-x-southern", true},
    {"abcd", true},      // four-letter language
    {"abcdefgh", true},  // eight-letter language
    {"x-whatever", true},
    {"X-a-b-12345678", true},
    // grandfathered, irregular and regular
    {"i-enochian", true},
    {"I-KLINGON", true},
    {"en-GB-oed", true},
    {"sgn-CH-DE", true},
    {"zh-min-nan", true},
    {"art-lojban", true},
    // not well-formed
    {"", false},
    {"a", false},
    {"a-DE", false},
    {"1en", false},
    {"abcdefghi", false},  // language over eight letters
    {"en-", false},
    {"-en", false},
    {"en--us", false},
    {"en_US", false},
    {"en US", false},
    {"en-US-123456789", false},  // subtag over eight characters
    {"de-419-DE", false},        // two regions
    {"de-1901-CH", false},       // region after a variant
    {"en-abc-def-ghi-jkl", false},  // four extlangs
    {"en-a", false},                // extension without a subtag
    {"en-a-b", false},
    {"en-a-x-foo", false},
    {"en-a-bbb-c", false},
    {"x", false},
    {"en-x", false},
    {"en-Latn-Latn", false},
    {"i-unknown", false},
    {"en-\xC3\xA9", false},
    {"en--ltr", false},
};

TEST(LanguageTag, WellFormedness) {
  for (const auto& c : TAGS)
    EXPECT_EQ(is_valid_language_tag(c.tag), c.well_formed) << "tag \"" << c.tag << "\"";
}

TEST(LanguageTag, LowerCasesAsciiOnly) {
  EXPECT_EQ(lowercase_language_tag("EN-gb-X-Priv"), "en-gb-x-priv");
  EXPECT_EQ(lowercase_language_tag("de"), "de");
  EXPECT_EQ(lowercase_language_tag(""), "");
}

}  // namespace
}  // namespace quarn::rdf
