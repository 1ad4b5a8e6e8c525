#include "xsd/pattern_compile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "util/cancel_flag.h"
#include "xsd/regex_program.h"
#include "xsd/xpath_regex.h"

namespace quarn::xsd {
namespace {

// A pattern that RE2 takes a good part of a second to compile, and our program reader as long.
std::string huge_pattern() {
  std::string pattern;
  for (int i = 0; i < 100000; ++i) pattern += "(a|b)";
  return pattern;
}

// A flag like the main thread's (it ticks), whose poll finds a pending Ctrl-C from its
// `stop_at`-th call on (never for 0).
struct PolledFlag {
  explicit PolledFlag(int stop_at)
      : flag([this, stop_at] { return ++polls == stop_at || (stop_at && polls > stop_at); },
             std::chrono::milliseconds(1)),
        current(&flag) {}
  std::atomic<int> polls = 0;
  util::CancelFlag flag;
  util::CurrentCancelFlag current;
};

// Where a signal is pending, the compile of a huge pattern (RE2's, our program's, and an XPath
// pattern's, which a request's cache then does not keep as invalid) stops; without one, each
// gives what it gives without a flag.
TEST(PatternCompile, AHugePatternCompilesUnlessTheFlagSaysStop) {
  const std::string pattern = huge_pattern();
  RE2::Options options;
  options.set_log_errors(false);
  RE2 plain(pattern, options);
  ASSERT_TRUE(plain.ok());
  {
    PolledFlag running(0);
    auto compiled = compile_cancellable(pattern, options);
    ASSERT_TRUE(compiled);
    EXPECT_TRUE((*compiled)->ok());
    EXPECT_EQ((*compiled)->ProgramSize(), plain.ProgramSize());
    EXPECT_GT(running.polls, 0);  // the wait read the flag
    EXPECT_TRUE(compile_program(plain));
    EXPECT_TRUE(compile_xpath_regex(pattern, ""));
  }
  {
    // The signal comes while the helper thread compiles.
    PolledFlag interrupted(2);
    EXPECT_FALSE(compile_cancellable(pattern, options).has_value());
    EXPECT_FALSE(compile_program(plain));
    auto refused = compile_xpath_pattern(pattern, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CANCELLED_COMPILE);
    RegexCache cache;
    EXPECT_EQ(cache.get(pattern, ""), nullptr);
  }
}

// A small pattern compiles on the calling thread, flag or none; an invalid one comes back as
// RE2 refused it.
TEST(PatternCompile, SmallAndInvalidPatterns) {
  PolledFlag running(0);
  RE2::Options options;
  options.set_log_errors(false);
  auto small = compile_cancellable("a+b", options);
  ASSERT_TRUE(small);
  EXPECT_TRUE(RE2::FullMatch("aab", **small));
  auto invalid = compile_cancellable(std::string(300, '(') + "{", options);
  ASSERT_TRUE(invalid);
  EXPECT_FALSE((*invalid)->ok());
}

// A short pattern compiles on the calling thread when it stays short with its counted
// repetitions written out; otherwise it waits for a helper thread's compile.
TEST(PatternCompile, CountedRepetitionsCountWrittenOut) {
  struct Case {
    const char* pattern;
    bool here;
  };
  const Case cases[] = {
      {"(a|b){8}", true},
      {"(a|b)*a(a|b){8}|.{1,3}[^c ]*b(ab*[ab]){0,2}", true},
      {"\\p{L}{2}x\\{300}", true},  // a class's name and an escaped brace repeat nothing
      {"a{300}", false},
      {"((ab){10}){10}", false},  // nested: the counts multiply
      {"[{]{300}", false},
      {"(a)(b)(c)(d)(e)(f)(g)(h){40}", true},  // only the group before the count repeats
      {"(abcdefgh){40}", false},
  };
  RE2::Options options;
  for (const Case& c : cases) {
    PolledFlag running(0);
    auto compiled = compile_cancellable(c.pattern, options);
    ASSERT_TRUE(compiled);
    EXPECT_TRUE((*compiled)->ok()) << c.pattern;
    EXPECT_EQ(running.polls == 0, c.here) << c.pattern;
  }
}

// A pattern long with its counted repetitions written out waits for a helper thread's compile,
// unless a compile of it already made is known to be small.
TEST(PatternCompile, AKnownSmallProgramCompilesOnTheCallingThread) {
  PolledFlag running(0);
  RE2::Options options;
  const std::string pattern = "(a|b)*a(a|b){60}";
  auto known = compile_cancellable(pattern, options, RE2(pattern).ProgramSize());
  ASSERT_TRUE(known);
  EXPECT_TRUE(RE2::PartialMatch(std::string(61, 'a'), **known));
  EXPECT_EQ(running.polls, 0);
  auto waited = compile_cancellable(pattern, options, QUICK_PROGRAM);
  ASSERT_TRUE(waited);
  EXPECT_TRUE(RE2::PartialMatch(std::string(61, 'a'), **waited));
  EXPECT_GT(running.polls, 0);
}

// A cache asked under a stopped compile keeps nothing: asked again once the request runs on
// (a new flag), it compiles the pattern.
TEST(PatternCompile, TheCacheKeepsNoStoppedCompile) {
  const std::string pattern = huge_pattern();
  RegexCache cache;
  {
    PolledFlag interrupted(1);
    EXPECT_EQ(cache.get(pattern, ""), nullptr);
  }
  const RE2* compiled = cache.get(pattern, "");
  ASSERT_NE(compiled, nullptr);
  EXPECT_TRUE(RE2::FullMatch(std::string(100000, 'a'), *compiled));
}

}  // namespace
}  // namespace quarn::xsd
