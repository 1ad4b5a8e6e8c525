#include "xsd/stepwise_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xsd/regex_program.h"
#include "xsd/xpath_regex.h"

namespace quarn::xsd {
namespace {

// Where the first match to end from `from` on ends, by RE2: the least end of a text cut there
// (the text past it still read for $ and \b) in which RE2 finds a match; npos for none.
std::size_t first_end_by_re2(const RE2& re, const std::string& text, std::size_t from) {
  if (!re.Match(text, from, text.size(), RE2::UNANCHORED, nullptr, 0)) return std::string::npos;
  std::size_t low = from, high = text.size();
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    if (re.Match(text, from, middle, RE2::UNANCHORED, nullptr, 0)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// The program's search from every `stride`-th byte of the text against RE2's Match from there:
// whether it matches, and where the match and each group begin and end (or that a group took no
// part); where the first match to end ends; and the search that only asks whether there is a
// match. The steps the searches remember take at most `memory` (none: each is worked out as it
// comes).
void expect_as_re2(const char* pattern, const char* flags, const std::string& text,
                   std::size_t memory = STEPWISE_MEMORY, std::size_t stride = 1) {
  SCOPED_TRACE(std::string("pattern ") + pattern + " flags " + flags + " text " +
               text.substr(0, 100) + " memory " + std::to_string(memory));
  auto re = compile_xpath_regex(pattern, flags);
  ASSERT_TRUE(re);
  auto program = compile_program(*re);
  ASSERT_TRUE(program);
  const int groups = 1 + re->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> expected(static_cast<std::size_t>(groups));
  std::vector<std::ptrdiff_t> slots(2 * expected.size());
  util::CancelCheck check;
  StepwiseSearch search(*program, memory), ends(*program, memory);
  for (std::size_t from = 0; from <= text.size(); from += stride) {
    bool matched = re->Match(text, from, text.size(), RE2::UNANCHORED, expected.data(), groups);
    auto found = search(text, from, slots, check);
    ASSERT_TRUE(found);
    ASSERT_EQ(*found, matched) << "from " << from;
    EXPECT_EQ(ends.first_end(text, from, check), first_end_by_re2(*re, text, from))
        << "from " << from;
    if (!matched) continue;
    for (std::size_t g = 0; g < expected.size(); ++g) {
      std::ptrdiff_t begin = expected[g].data() ? expected[g].data() - text.data() : -1;
      std::ptrdiff_t end = expected[g].data() ? begin + std::ptrdiff_t(expected[g].size()) : -1;
      EXPECT_EQ(slots[2 * g], begin) << "from " << from << " group " << g;
      EXPECT_EQ(slots[2 * g + 1], end) << "from " << from << " group " << g;
    }
  }
  EXPECT_EQ(search(text, 0, {}, check), RE2::PartialMatch(text, *re));
}

TEST(StepwiseMatch, AnswersAsRE2) {
  struct Case {
    const char* pattern;
    const char* flags;
    std::vector<std::string> texts;
  };
  const std::vector<std::string> ab = {"", "a", "ab", "aab", "bab", "abba", "b\nab\n", "xaybz"};
  const Case cases[] = {
      // inner unbounded repetitions, greedy and lazy, and the preference of alternatives
      {"a.*b", "", ab},
      {"a.*?b", "", ab},
      {"(a|b)*c", "", {"ababc", "abab", "c", "bac"}},
      {"x(ab|cd)+y", "", {"xababcdy", "xy", "xabcy", "zxcdyxaby"}},
      {"(a|ab)(c|bcd)(d*)", "", {"abcd", "abcdd", "acd"}},
      {"(?U)(a+)(a*)", "", {"aaa"}},
      {"(a+?)(a*?)b", "", {"aaab", "b"}},
      {"(a*)+", "", {"b", "aab"}},
      {"(a*)*", "", {"b", "aab"}},
      {"(a|)+b", "", {"aab", "b"}},
      {"(?:a*)+(a)", "", {"aaa"}},
      {"(?:(a|)*)+|(?:(b)?)*?c", "", {"", "aab", "bbc"}},  // repetitions RE2 merges
      {"(?:(a*?)+)*(?:(a)??)+b", "", {"aab", "b"}},
      {"((a)|b)*", "", {"ab", "ba", "abab"}},
      {"(a){2,4}(b){0,2}", "", {"aaaaabbb", "ab", "aab"}},
      {"(a{1,3}?)(a{2,})", "", {"aaaaaa"}},
      {"(?:(a)|(b)){3,}", "", {"abab", "ab"}},
      {"(ab|a)(bc|c)?", "", {"abc"}},
      {"()*x", "", {"x", "yx"}},
      {"(a?)*?b", "", {"aab"}},
      // empty matches, anchors with and without m, word boundaries
      {"", "", {"", "ab"}},
      {"x*", "", {"", "axxb"}},
      {"^a|b$", "", {"a\nb", "ba\nab", "b\n"}},
      {"^a|b$", "m", {"a\nb", "ba\nab", "b\n"}},
      {"(?m)^$", "", {"\n\n", "a\n"}},
      {"\\Aa|a\\z", "m", {"a\na", "aa"}},
      {"\\bab\\b|\\B.", "", {"ab cab ab_", "é ab", "a"}},
      {"(?s).+$", "", {"a\nb"}},
      // flags i s x q
      {"a.b", "s", {"a\nb", "axb"}},
      {"A.B", "i", {"a\nb", "axb", "AxB"}},
      {"k", "i", {"K", "\xe2\x84\xaa"}},  // the Kelvin sign folds to k
      {"[\\p{Lu}]+x", "i", {"ÉtéX", "abcx", "1x"}},
      {"\\p{Greek}+\\pN*", "", {"αβγ12", "a1"}},
      {"[^a-c]+\\d|[[:alpha:]]", "", {"xyz1", "abc", "é9"}},
      {"a b  c", "x", {"abc", "a b c"}},
      {"[a b]+", "x", {"a b"}},
      {"a.*b(", "q", {"xa.*b(y", "ab"}},
      {"(?i)ß|ſ", "", {"S", "s", "ẞ"}},
      // escapes, quoting, literal braces, single bytes, groups by name
      {"\\Qa.b\\E+", "", {"a.bbb", "axb"}},
      {"a{,2}|a{01}|b{2}", "", {"a{,2}", "a{01}", "abbb"}},
      {"\\x41\\x{42}\\101\\0?\\.", "", {"ABA.", "ABA\0.", "ABAx"}},
      {"[\\]\\-a]+|[]x]", "", {"]-a", "x]"}},
      {"[-[[-[:]:]+", "", {"-[:]", "a:"}},  // a range's end is one character, never [:
      {"[\\d-z]+|[\\x41-[]", "", {"1-z", "B[", "a"}},
      {"\\C\\C", "", {"é", "ab", "aé"}},
      {"é\\Cb", "", {"é\xc3\xa9" "b", "éxb"}},
      {"(?P<first>a)(?P<second>b)?", "", {"ab", "a"}},
      {"(?i:a)b(?-i)c|(?s:.)d", "", {"Abc", "ABc", "\nd"}},
      {"a|(?i)b|c", "", {"B", "C", "A"}},
  };
  for (const Case& c : cases) {
    for (const std::string& text : c.texts) {
      expect_as_re2(c.pattern, c.flags, text);
      expect_as_re2(c.pattern, c.flags, text, 0);
    }
  }
}

// A search whose states outgrow its memory forgets them and goes on from the state it is at:
// after a long stretch through few states (the c's), and then at every few bytes, where it
// works each step out as it comes. The answers stay RE2's.
TEST(StepwiseMatch, AnswersAsRE2PastItsMemory) {
  std::string text(3000, 'c');
  std::uint32_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    text += "ab\n"[(seed >> 16) % 3];
  }
  text += "acbbbac";
  for (const char* pattern : {"(a|b)*a(a|b){3}c", "(a|b)*a(a|b){8}|.{1,3}[^c ]*b(ab*[ab]){0,2}",
                              "^(b|a)+$|\\b(a)(b)?\\b"}) {
    for (std::size_t memory : {std::size_t(2000), std::size_t(20000)}) {
      expect_as_re2(pattern, "m", text, memory, 97);
      expect_as_re2(pattern, "s", text, memory, 97);
    }
  }
}

// A counted repetition of a class over text it matches: each state until the count is reached
// has one more thread, so the states of the start fill the memory, and the state then reached
// stays. The search remembers its steps again once past the start: the steps it works out stay
// far fewer than the bytes it reads, on a text 50 times the count and more, with or without
// slots, whatever the memory (the smaller ones fill it again and again on the way), and its
// answers stay RE2's.
TEST(StepwiseMatch, ALargeCountedRepetitionIsLookedUpOnceItsStatesSettle) {
  std::string ab;
  std::uint32_t seed = 11;
  for (int i = 0; i < 100'000; ++i) {
    seed = seed * 1103515245 + 12345;
    ab += "ab"[(seed >> 16) % 2];
  }
  struct Case {
    const char* pattern;
    const char* flags;
    bool matches;
  };
  const Case cases[] = {
      {"[ab]{1000}c", "", false},  {"(?:[ab]){1000}c", "", false}, {"[ab]{1000}c", "i", false},
      {"[ab]{1000}c", "s", false}, {"[ab]{900}c", "", false},      {"[ab]{1000}$", "", true},
      {"(a|b){999}\\z", "", true},
  };
  for (const Case& c : cases) {
    auto re = compile_xpath_regex(c.pattern, c.flags);
    ASSERT_TRUE(re) << c.pattern;
    auto program = compile_program(*re);
    ASSERT_TRUE(program) << c.pattern;
    for (std::size_t memory : {STEPWISE_MEMORY, STEPWISE_MEMORY / 8}) {
      for (std::size_t slots : {0, 2}) {
        SCOPED_TRACE(std::string(c.pattern) + " flags " + c.flags + " memory " +
                     std::to_string(memory) + " slots " + std::to_string(slots));
        StepwiseSearch search(*program, memory);
        util::CancelCheck check;
        std::vector<std::ptrdiff_t> out(slots);
        EXPECT_EQ(search(ab, 0, out, check), c.matches);
        if (c.matches && slots) {
          EXPECT_EQ(out[1], std::ptrdiff_t(ab.size()));
        }
        EXPECT_LT(search.steps_worked_out(), ab.size() / 20);
      }
    }
  }
  expect_as_re2("[ab]{300}$|[ab]{400}c", "", ab.substr(0, 5000), STEPWISE_MEMORY / 64, 101);
}

// Patterns in the syntax RE2 reads that the program reads the same: the groups counted alike.
TEST(StepwiseMatch, ReadsEveryGroupRE2Counts) {
  for (const char* pattern : {"(a)(?:b)(?P<n>c)(?i)(d)", "[(](\\()\\Q(\\E", "(((a)))|(b)"}) {
    RE2 re(pattern);
    auto program = compile_program(re);
    ASSERT_TRUE(program) << pattern;
    EXPECT_EQ(program->groups, re.NumberOfCapturingGroups()) << pattern;
  }
}

// A set flag stops the search within the check's interval, on a text far longer, whether its
// steps are remembered or worked out as they come.
TEST(StepwiseMatch, AFlagStopsTheSearch) {
  std::string text(1'000'000, 'a');
  RE2 re("a.*b");
  auto program = compile_program(re);
  ASSERT_TRUE(program);
  util::CancelFlag flag;
  flag.cancel();
  for (std::size_t memory : {STEPWISE_MEMORY, std::size_t(0)}) {
    util::CancelCheck check(&flag);
    EXPECT_EQ(StepwiseSearch(*program, memory)(text, 0, {}, check), std::nullopt);
  }
}

}  // namespace
}  // namespace quarn::xsd
