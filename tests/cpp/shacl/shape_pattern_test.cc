// The one XPath-flag mapping as each caller reads it: SPARQL's REGEX refuses unknown flags and
// quotes on "q"; the native engine's sh:pattern ignores both; the adapted engine's refuses an
// unknown flag with its character and quotes on "q".
#include "shacl/common/shape_pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "xsd/xpath_regex.h"

namespace quarn::shacl {
namespace {

// What a caller makes of (pattern, flags) against a text: whether it matches, or "refused".
struct Case {
  const char* name;
  const char* pattern;
  const char* flags;
  const char* text;
  const char* sparql;   // "match", "no", "refused"
  const char* native;
  const char* adapted;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string outcome(const RE2* re, const char* text) {
  if (!re) return "refused";
  return RE2::PartialMatch(text, *re) ? "match" : "no";
}

std::string shape_outcome(const Case& c, const EngineDifferences& engine) {
  auto compiled = compile_shape_pattern(c.pattern, c.flags, engine);
  return outcome(compiled ? compiled->get() : nullptr, c.text);
}

const Case CASES[] = {
    {"no_flags", "a.c", "", "abc", "match", "match", "match"},
    {"case_folds_with_i", "ABC", "i", "xabcx", "match", "match", "match"},
    {"dot_crosses_lines_with_s", "a.c", "s", "a\nc", "match", "match", "match"},
    {"dot_stops_at_lines_without_s", "a.c", "", "a\nc", "no", "no", "no"},
    {"anchors_at_lines_with_m", "^b$", "m", "a\nb\nc", "match", "match", "match"},
    {"whitespace_dropped_with_x", "a b [ ]c", "x", "ab c", "match", "match", "match"},
    {"q_quotes_where_read", "a.c", "q", "abc", "no", "match", "no"},
    {"q_wins_over_x", "a b", "qx", "a b", "match", "no", "match"},
    {"unknown_flag", "abc", "z", "abc", "refused", "match", "refused"},
    {"bad_pattern", "(abc", "", "abc", "refused", "refused", "refused"},
};

class FlagMapping : public testing::TestWithParam<Case> {};

TEST_P(FlagMapping, EachCallerReadsTheFlagsByItsRule) {
  const Case& c = GetParam();
  auto sparql = xsd::compile_xpath_regex(c.pattern, c.flags);
  EXPECT_EQ(outcome(sparql.get(), c.text), c.sparql);
  EXPECT_EQ(shape_outcome(c, NATIVE_ENGINE), c.native);
  EXPECT_EQ(shape_outcome(c, ADAPTED_ENGINE), c.adapted);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagMapping, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(FlagMapping, AnUnknownFlagIsNamedByItsFirstCharacter) {
  auto compiled = compile_shape_pattern("a", "izy", ADAPTED_ENGINE);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().kind, ShapePatternError::Kind::UnknownFlag);
  EXPECT_EQ(compiled.error().text, "z");
}

}  // namespace
}  // namespace quarn::shacl
