#include "util/case_mapping.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::util {
namespace {

// ASCII maps byte by byte; everything else takes the full mappings, also when ASCII comes
// first; ill-formed UTF-8 reads as U+FFFD.
TEST(CaseMapping, AsciiAndFullUnicodeMappings) {
  struct Case {
    std::string text, upper, lower;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Hello, World 42! [_@`{~]", "HELLO, WORLD 42! [_@`{~]", "hello, world 42! [_@`{~]"},
      {std::string("a\0Z", 3), std::string("A\0Z", 3), std::string("a\0z", 3)},
      {"straße", "STRASSE", "straße"},
      {"ΟΔΟΣ", "ΟΔΟΣ", "οδος"},           // final sigma at the end of the word
      {"ΣΑΣ ΣΑΣ", "ΣΑΣ ΣΑΣ", "σας σας"},  // and before a space
      {"Σ", "Σ", "σ"},                    // a sigma alone is no word end
      {"ﬁx İ", "FIX İ", "ﬁx i̇"},           // ligature, dotted capital I (root locale)
      {"ascii then é", "ASCII THEN É", "ascii then é"},
      {"a\xFF" "b", "A\xEF\xBF\xBD" "B", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper_case(c.text), c.upper) << c.text;
    EXPECT_EQ(to_lower_case(c.text), c.lower) << c.text;
  }
}

}  // namespace
}  // namespace quarn::util
