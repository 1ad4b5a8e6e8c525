#include "xsd/interruptible_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "util/cancel_flag.h"
#include "xsd/match_bound.h"
#include "xsd/xpath_regex.h"

namespace quarn::xsd {
namespace {

// REGEX, and REPLACE with each rewrite, answer on `text` as a single RE2 run over it does, both
// with the cancel flag current when called (as on the main thread) and with none (as on any
// other thread, where the same matchers run without reading a flag).
void expect_as_one_run(const std::string& text, const RE2& re,
                       std::initializer_list<const char*> rewrites) {
  const std::string& pattern = re.pattern();
  const bool matches = RE2::PartialMatch(text, re);
  std::vector<std::pair<std::string, int>> expected;
  for (const char* rewrite : rewrites) {
    std::string out = text;
    int count = RE2::GlobalReplace(&out, re, rewrite);
    expected.emplace_back(std::move(out), count);
  }
  util::CancelFlag* flag = util::current_cancel_flag();
  for (util::CancelFlag* current : {flag, static_cast<util::CancelFlag*>(nullptr)}) {
    util::CurrentCancelFlag thread(current);
    const char* thread_kind = current ? " (with a flag)" : " (without a flag)";
    auto matched = partial_match(text, re);
    ASSERT_TRUE(matched) << pattern << thread_kind;
    EXPECT_EQ(*matched, matches) << pattern << thread_kind;
    for (std::size_t i = 0; i < rewrites.size(); ++i) {
      const char* rewrite = rewrites.begin()[i];
      auto replaced = global_replace(text, re, rewrite);
      ASSERT_TRUE(replaced) << pattern << thread_kind;
      EXPECT_EQ(replaced->matches, expected[i].second) << pattern << " " << rewrite << thread_kind;
      EXPECT_TRUE(replaced->text == expected[i].first) << pattern << " " << rewrite << thread_kind;
    }
    if (!flag) break;
  }
}

void expect_as_one_run(const std::string& text, const char* pattern,
                       std::initializer_list<const char*> rewrites) {
  RE2 re(pattern);
  ASSERT_TRUE(re.ok()) << pattern;
  expect_as_one_run(text, re, rewrites);
}

TEST(MatchBound, LongestMatchAndExistenceCore) {
  struct Case {
    const char* pattern;
    std::optional<std::uint64_t> longest;
    const char* core;  // nullptr: no bounded core
  };
  const Case cases[] = {
      {"abc", 12, "abc"},
      {"(?m)^a[bc]{2,3}$", 16, "(?m)^a[bc]{2,3}$"},
      {"a|bcd|(?:ef)?", 12, "a|bcd|(?:ef)?"},
      {"\\p{L}\\x{41}\\b\\d", 12, "\\p{L}\\x{41}\\b\\d"},
      {"[]a-z[:digit:]\\]]{3}", 12, "[]a-z[:digit:]\\]]{3}"},
      {"a{2}{", 12, "a{2}{"},  // a '{' that starts no repetition is a character
      {"a{01}", 20, "a{01}"},      // nor does one with a leading zero, as RE2 reads it
      {"a{2,01}", 28, "a{2,01}"},
      {"[a-[:x]:]{99}", 404, "[a-[:x]:]{99}"},  // a range's end is one character, never [:
      {"\\101\\0{2}", 12, "\\101\\0{2}"},
      {"(?P<x>ab)c", 12, "(?P<x>ab)c"},
      {"é", 4, "é"},
      {"[ab]*a[ab]{14}c", std::nullopt, "a[ab]{14}c"},
      {"(?i).+x[yz]+?", std::nullopt, "(?i)(?:.){1}x(?:[yz]){1}"},
      {"(ab){2,}c?", std::nullopt, "(?:(ab)){2}c?"},
      {"a*", std::nullopt, ""},
      {"a.*b", std::nullopt, nullptr},
      {"a+|b", std::nullopt, nullptr},
      {"\\Qa*\\E", std::nullopt, nullptr},
      {"(a", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(longest_match(c.pattern), c.longest) << c.pattern;
    auto core = existence_core(c.pattern);
    ASSERT_EQ(core.has_value(), c.core != nullptr) << c.pattern;
    if (core) {
      EXPECT_EQ(core->pattern, c.core) << c.pattern;
    }
  }
}

// With a cancel flag current, a long text is searched window by window; every answer is the
// one a single RE2 run over the whole text gives.
TEST(InterruptibleMatch, WindowsAnswerAsOneRunDoes) {
  const char* patterns[] = {
      "ab", "a[ab]{5}c", "(?m)^ba", "a$", "^b", "\\bab\\b", "[ab]*c", "(a|bb)+", "c",
      "(?i)A[^c]{0,40}B", "(b)(a)", "a{3,}",
  };
  std::mt19937 random(7);
  util::CancelFlag flag;
  util::CurrentCancelFlag current(&flag);
  for (int round = 0; round < 2; ++round) {
    std::string text;
    std::size_t size = 4'000'000 + random() % 1000;
    for (std::size_t i = 0; i < size; ++i) {
      std::uint32_t pick = random() % 1000;
      text.push_back(pick < 480 ? 'a' : pick < 960 ? 'b' : pick < 999 ? ' ' : 'c');
    }
    if (round % 2) text.replace(size / 2, 3, "\xc3\xa9\n");
    for (const char* pattern : patterns) expect_as_one_run(text, pattern, {"<\\0>", "", "\\1"});
  }
}

// Texts short enough for RE2 to find each match at once, with a match every few bytes (empty
// ones among them, beside a match and before a two-byte character): replaced match by match,
// every answer is that of RE2's own global replacement, and a limit below the result's size
// stops it.
TEST(InterruptibleMatch, ManyShortMatchesAnswerAsOneRunDoes) {
  std::mt19937 random(17);
  std::string text;
  while (text.size() < 200'000) {
    const char* pieces[] = {"a", "b", "ab ", "\xc3\xa9", "\n", "ba"};
    text += pieces[random() % 6];
  }
  util::CancelFlag flag;
  util::CurrentCancelFlag current(&flag);
  for (const char* pattern : {"a", "(a)(b)?", "\\b", "b*", "(?i)A", "(?m)(b)$", "x*?"}) {
    expect_as_one_run(text, pattern, {"<\\0>", "", "\\1"});
  }
  RE2 a("a");
  auto replaced = global_replace(text, a, "aa", text.size() + 10);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->too_long);
  EXPECT_TRUE(replaced->text.empty());
}

// Patterns with an unbounded repetition inside, on a text where RE2's automaton gives up past
// each c: no window bounds them, and RE2 would take long, so the pattern's own program answers;
// its answers are those of a single RE2 run over the whole text.
TEST(InterruptibleMatch, TheProgramAnswersAsOneRunDoes) {
  std::mt19937 random(11);
  std::string text;
  for (std::size_t i = 0; i < 1'000'000; ++i) text.push_back(i % 997 == 0 ? 'c' : "ab"[random() % 2]);
  text.replace(text.size() / 2, 3, "\xc3\xa9\n");
  util::CancelFlag flag;
  util::CurrentCancelFlag current(&flag);
  for (const char* pattern : {"c[ab]*a[ab]{14}(c)", "(?s)(c)(?:[ab]|.)*?b[ab]{13}(c)"}) {
    expect_as_one_run(text, pattern, {"<\\0>", "\\2\\1"});
  }
}

// Texts of 1-2 MB of three kinds, and XPath patterns with their flags over them: bounded ones,
// ones whose windows end at a character no match holds (a line end, a space, a letter left
// out), and ones with an unbounded repetition inside and no such character, with groups for
// REPLACE. On the main thread's paths, every answer is that of one RE2 run over the text.
TEST(InterruptibleMatch, EveryPathAnswersAsOneRunDoes) {
  std::mt19937 random(13);
  auto pick = [&](const char* letters) { return letters[random() % std::strlen(letters)]; };
  std::string lines, ab, prose;
  for (std::size_t i = 1; i <= 1'500'000; ++i) lines.push_back(i % 81 ? pick("abcdefghijklmnopqrstuvwxy") : '\n');
  for (std::size_t i = 0; i < 1'000'000; ++i) ab.push_back(i % 1000 ? pick("ab") : 'x');
  const char* words[] = {"alpha ", "beta ", "word ", "quad\n", "\xc3\xa9t\xc3\xa9 ", "Zeta ", "42 ", "a_b "};
  while (prose.size() < 2'000'000) prose += words[random() % 8];
  struct Case {
    const std::string* text;
    const char* pattern;
    const char* flags;
  };
  const Case cases[] = {
      {&lines, "(a)[^\\n]*(b)", ""},
      {&lines, "^(.)(.*)$", "m"},
      {&lines, "[aeiou]+", ""},
      {&lines, "(ab|cd){2,}", ""},
      {&lines, "X.{0,30}(Y)", "i"},
      {&lines, "(k.*?q)", "s"},
      {&lines, "([a-y]+\\n)+z", ""},
      {&lines, "q.*z", ""},
      {&lines, "a b ( c )", "x"},
      {&lines, "a.b", "q"},
      {&ab, "(x)[ab]*a[ab]{14}(c)", ""},
      {&ab, "a+(b+)", ""},
      {&ab, "x([ab]+)", ""},
      {&ab, "x(.*?)x", "s"},
      {&ab, "(x[ab]{998})x$", ""},
      {&ab, "((a|b)(a|b))+x", ""},
      {&prose, "(\\w+) (\\w+)", ""},
      {&prose, "(\\w+\\s)+zzz", ""},
      {&prose, "(\\s+)", ""},
      {&prose, "(\\p{Lu}\\p{Ll}*)", ""},
      {&prose, "(word)(.*?)(quad)", "s"},
      {&prose, "^(z.*)$", "mi"},
      {&prose, "\\b(\\d+)\\b", ""},
      {&prose, "(\xc3\xa9t\xc3\xa9|\\d)+", "i"},
  };
  util::CancelFlag flag;
  util::CurrentCancelFlag current(&flag);
  for (const Case& c : cases) {
    auto re = compile_xpath_regex(c.pattern, c.flags);
    ASSERT_TRUE(re) << c.pattern;
    if (re->NumberOfCapturingGroups() > 0) {
      expect_as_one_run(*c.text, *re, {"<\\0>", "\\1"});
    } else {
      expect_as_one_run(*c.text, *re, {"<\\0>"});
    }
  }
}

// Counted repetitions of a class near and past what RE2's automaton keeps in memory, over text
// of a and b alone (each state up to the count has one more thread) and with a c now and then:
// RE2 starts each window in its automaton's first state and runs them slowly, so the pattern's
// program answers from there, finding where a match ends and then its groups (by RE2 near that
// end, or by the program for counts past about 2900); where no window is cut, the program does
// so from the start. Every answer is that of one RE2 run over the text.
TEST(InterruptibleMatch, ALargeCountedRepetitionAnswersAsOneRunDoes) {
  std::string abab, abcab;
  for (std::size_t i = 0; i < 40'000; ++i) {
    abab.push_back("ab"[i % 2]);
    abcab.push_back(i % 5000 == 4999 ? 'c' : "ab"[i % 2]);
  }
  util::CancelFlag flag;
  util::CurrentCancelFlag current(&flag);
  for (const char* pattern : {"[ab]{1000}c", "(?:[ab]){900}c", "[ab]{1000}$", "b[ab]{999}$",
                              "[ab]{1000}[ab]{200}c", "[ab]{1000}[ab]{300}c"}) {
    expect_as_one_run(abab, pattern, {"<\\0>"});
  }
  for (const char* pattern : {"b[ab]{1000}c", "(a)[ab]{1000}[ab]{300}(c)",
                              "([ab]{1000}[ab]{200})(c)", "(?:[ab]){999}(b)(c)?",
                              "(a)[ab]{1000}[ab]{1000}[ab]{1000}(c)"}) {
    expect_as_one_run(abcab, pattern, {"<\\0>", "\\2\\1"});
  }
  // Counted groups and Unicode classes: a group's last letter, found inside its match's span.
  for (const char* pattern : {"([ab]){900}c", "(a|b){800}c", "([\\pL\\pN]){100}c"}) {
    expect_as_one_run(abcab, pattern, {"\\1"});
  }
}

// A flag already set stops a long match before its end, in windows: nothing is answered.
TEST(InterruptibleMatch, ASetFlagStopsBetweenWindows) {
  std::string text(4'000'000, 'a');
  util::CancelFlag flag;
  flag.cancel();
  util::CurrentCancelFlag current(&flag);
  RE2 re("[ab]*a[ab]{14}c");
  EXPECT_EQ(partial_match(text, re), std::nullopt);
  EXPECT_EQ(global_replace(text, RE2("a{20}c"), "x"), std::nullopt);
}

// A flag already set stops a replacement of a short text with many quick matches between two of
// them, whether the rewrite names a group or not, and for a quoted pattern.
TEST(InterruptibleMatch, ASetFlagStopsBetweenQuickMatches) {
  std::string text(100'000, 'a');
  auto quoted = compile_xpath_regex("a", "q");
  ASSERT_TRUE(quoted);
  util::CancelFlag flag;
  flag.cancel();
  util::CurrentCancelFlag current(&flag);
  EXPECT_EQ(global_replace(text, RE2("a"), "b"), std::nullopt);
  EXPECT_EQ(global_replace(text, RE2("(a)"), "\\1b"), std::nullopt);
  EXPECT_EQ(global_replace(text, *quoted, "b"), std::nullopt);
}

}  // namespace
}  // namespace quarn::xsd
