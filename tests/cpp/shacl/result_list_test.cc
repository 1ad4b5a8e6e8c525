// The results of a validation: all counted, at most HELD_RESULTS kept, the rest tallied by
// the severity they end with once the annotations in force (the outer one winning) apply.
#include "shacl/common/result_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn::shacl {
namespace {

struct Result {
  int id = 0;
  std::uint32_t result_severity = 0;
  std::vector<std::uint32_t> messages;
};

// Returns a reference, not a copy, so that an annotation's messages can replace the result's own
// in place.
std::vector<std::uint32_t>& result_messages(Result& r) { return r.messages; }

using List = ResultList<Result, std::uint32_t>;

constexpr std::uint32_t VIOLATION = 1, WARNING = 2, DEBUG = 3;

TEST(ResultList, CountsEveryResultAndHoldsABoundedNumber) {
  List list;
  // Even and odd ids alternate between the two severities, so both counts below equal total / 2
  // only while HELD_RESULTS is even.
  const std::uint64_t total = HELD_RESULTS + 50'000;
  for (std::uint64_t i = 0; i < total; ++i) {
    list.push_back({static_cast<int>(i), i % 2 ? VIOLATION : DEBUG, {}});
  }
  EXPECT_EQ(list.size(), total);
  ASSERT_EQ(list.held().size(), HELD_RESULTS);
  EXPECT_EQ(list.held().front().id, 0);
  EXPECT_EQ(list.held().back().id, static_cast<int>(HELD_RESULTS - 1));
  // The count spans kept and tallied results alike: the 50,000 past the bound are not in held().
  EXPECT_EQ(list.count_if([](std::uint32_t s) { return s == VIOLATION; }), total / 2);
  EXPECT_EQ(list.count_if([](std::uint32_t s) { return s == DEBUG; }), total / 2);
}

TEST(ResultList, AnnotationsApplyAsResultsArriveAndTheOuterOneWins) {
  List list;
  std::vector<std::uint32_t> outer_messages{7}, inner_messages{8};
  list.push_back({0, VIOLATION, {1}});
  {
    List::Scope outer(list, {outer_messages, std::nullopt});
    {
      // Result 1 gets {7} from the outer scope, not {8}, but WARNING from this one, since the
      // outer scope leaves the severity open.
      List::Scope inner(list, {inner_messages, WARNING});
      list.push_back({1, VIOLATION, {1}});
    }
    {
      // An empty message list replaces nothing, so the outer {7} still applies to result 2.
      List::Scope severity_only(list, {{}, DEBUG});
      list.push_back({2, VIOLATION, {1}});
    }
  }
  list.push_back({3, VIOLATION, {1}});
  ASSERT_EQ(list.held().size(), 4u);
  EXPECT_EQ(list.held()[0].messages, std::vector<std::uint32_t>{1});
  EXPECT_EQ(list.held()[1].messages, outer_messages);  // the outer annotation's messages
  EXPECT_EQ(list.held()[1].result_severity, WARNING);  // the outer one sets no severity
  EXPECT_EQ(list.held()[2].messages, outer_messages);
  EXPECT_EQ(list.held()[2].result_severity, DEBUG);
  EXPECT_EQ(list.held()[3].result_severity, VIOLATION);
}

TEST(ResultList, ResultsPastTheBoundAreTalliedUnderTheirAnnotatedSeverity) {
  List list;
  // Fills the list to its bound, so the three results that follow can only be tallied.
  for (std::size_t i = 0; i < HELD_RESULTS; ++i) list.push_back({0, VIOLATION, {}});
  {
    List::Scope debug(list, {{}, DEBUG});
    for (int i = 0; i < 3; ++i) list.push_back({0, VIOLATION, {}});
  }
  EXPECT_EQ(list.count_if([](std::uint32_t s) { return s == DEBUG; }), 3u);
  // Cutting HELD_RESULTS + 3 results to 5 must shrink the tally too: the three DEBUG ones came
  // last, so none is left.
  list.truncate(5);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.count_if([](std::uint32_t s) { return s == DEBUG; }), 0u);
}

}  // namespace
}  // namespace quarn::shacl
