/*
 * Pins down two building blocks of access policies as truth tables: whether a condition matches a
 * principal, and whether a clearance label dominates a data label. Each test walks its table and
 * reports the failing row.
 */
#include <gtest/gtest.h>

#include "engine/policy/policy.h"

namespace quarn::engine {
namespace {

// The dept attribute has two values, so a condition on it holds when its value is one of them:
// "legal" matches although "finance" is there too.
Principal alice() {
  Principal p;
  p.id = "urn:alice";
  p.roles = {"hr", "staff"};
  p.attributes = {{"dept", {"finance", "legal"}}};
  return p;
}

TEST(ConditionMatches, EachKindAgainstOnePrincipal) {
  struct Case {
    const char* name;
    Condition condition;
    bool expected;
  };
  // Roles and principal ids compare exactly, so "HR" and "urn:alice/" do not match. An empty AllOf
  // is true and an empty AnyOf false, and negation flips the latter to true.
  const Case cases[] = {
      {"everyone", Condition::everyone(), true},
      {"role held", Condition::has_role("hr"), true},
      {"role not held", Condition::has_role("HR"), false},
      {"not role held", Condition::negate(Condition::has_role("hr")), false},
      {"not not role held", Condition::negate(Condition::negate(Condition::has_role("hr"))), true},
      {"not not role missing",
       Condition::negate(Condition::negate(Condition::has_role("admin"))), false},
      {"attribute value held", {Condition::HasAttribute{"dept", "legal"}}, true},
      {"attribute value missing", {Condition::HasAttribute{"dept", "it"}}, false},
      {"attribute name missing", {Condition::HasAttribute{"site", "legal"}}, false},
      {"principal exact", {Condition::IsPrincipal{"urn:alice"}}, true},
      {"principal trailing slash", {Condition::IsPrincipal{"urn:alice/"}}, false},
      {"principal other case", {Condition::IsPrincipal{"urn:Alice"}}, false},
      {"all of empty", {Condition::AllOf{}}, true},
      {"any of empty", {Condition::AnyOf{}}, false},
      {"not any of empty", Condition::negate({Condition::AnyOf{}}), true},
      {"all of mixed", {Condition::AllOf{{Condition::has_role("hr"), Condition::has_role("x")}}},
       false},
      {"any of mixed", {Condition::AnyOf{{Condition::has_role("x"), Condition::has_role("hr")}}},
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.condition.matches(alice()), c.expected) << c.name;
}

TEST(SecurityLabelDominates, LevelsAndCategories) {
  struct Case {
    SecurityLabel clearance;
    SecurityLabel label;
    bool expected;
  };
  // Dominance needs both a level at least as high and every category of the label. Level 5 without
  // categories fails against {3, {"a"}} for want of "a", and level 2 with a, b and c fails on
  // level alone; {4, {"a", "c"}} passes, as extra categories do no harm.
  const Case cases[] = {
      {{3, {"a", "b"}}, {3, {"a", "b"}}, true},
      {{5, {}}, {3, {"a"}}, false},
      {{2, {"a"}}, {3, {}}, false},
      {{2, {"a", "b", "c"}}, {3, {"a"}}, false},
      {{4, {"a", "c"}}, {3, {"a"}}, true},
      {{4, {"a", "c"}}, {3, {"b"}}, false},
      {{4, {"a"}}, {3, {"a", "b"}}, false},
      {{0, {}}, {0, {}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.clearance.dominates(c.label), c.expected)
        << c.clearance.level << " vs " << c.label.level;
  }
}

}  // namespace
}  // namespace quarn::engine
