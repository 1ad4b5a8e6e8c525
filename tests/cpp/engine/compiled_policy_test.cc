/*
 * Checks how an access policy, once compiled against a small store, decides on single quads and on
 * whole graphs. Policies name graphs and predicates by IRI, while compiled rules are keyed by the
 * term ids of the store, so each test compiles against the same storage from which it encodes its
 * quads. The tests then ask for decisions or look into the compiled rules directly. They cover
 * precedence between rules, merging of rules on one key, labels against clearances, and IRIs the
 * store does not know yet, including the recompilation once it has learned them.
 */
#include <gtest/gtest.h>

#include "engine/policy/access_context.h"
#include "engine/policy/compiled_policy.h"
#include "engine_fixture.h"
#include "store/quad_codec.h"

namespace quarn::engine {
namespace {

using testing::ex;
using testing::make_policy;
using testing::FAIL_CLOSED;
using testing::DEFAULT_DENY;
using testing::graph_rule;
using testing::predicate_rule;

// The data repeats the predicates p and q in the default graph, g1 and g2, so that a decision can
// differ by graph, by predicate or by both. GoogleTest builds a new fixture for each test, so a
// quad inserted by one test is not seen by the others.
class CompiledPolicyTest : public ::testing::Test {
 protected:
  CompiledPolicyTest()
      : storage_(testing::load_trig(":s :p :o . :s :q :o . :g1 { :s :p :o . :s :q :o } "
                                    ":g2 { :s :p :o . :s :q :o }")) {}

  // Looks the quad up without inserting it, so all its terms must already be in the store;
  // "salary", for instance, works only after the refresh test has inserted it. No graph means the
  // default graph.
  store::EncodedQuad quad(std::string_view predicate, std::optional<std::string_view> graph) {
    std::optional<rdf::Term> g;
    if (graph) g = rdf::Term::iri(ex(*graph));
    auto q = store::lookup_quad(*storage_, rdf::Quad{rdf::Term::iri(ex("s")),
                                                     rdf::Term::iri(ex(predicate)),
                                                     rdf::Term::iri(ex("o")), g});
    EXPECT_TRUE(q && *q);
    return **q;
  }
  // For terms the store already holds: one dereference unwraps the lookup's success, the other the
  // id it found.
  core::TermId id(std::string_view local) {
    return **storage_->lookup(rdf::Term::iri(ex(local)));
  }
  // The default principal lacks the role "x" and has no clearance that covers the labels used
  // here; the role cases and the label case of GraphGate depend on that.
  CompiledPolicy compile(const Policy& policy, const Principal& principal = {}) {
    auto c = CompiledPolicy::compile(policy, *storage_, principal);
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
  }

  std::unique_ptr<store::Storage> storage_;
};

TEST_F(CompiledPolicyTest, DecideByMostSpecificRule) {
  constexpr auto A = Decision::Allow;
  constexpr auto H = Decision::Hide;
  struct Case {
    const char* name;
    Policy policy;
    // p in default, q in default, p in g1, q in g1, p in g2
    std::array<Decision, 5> expected;
  };
  PolicyRule deny_all{{RuleScope::All{}}, Condition::everyone(), Effect::Deny, READ};
  PolicyRule pair_allow{{RuleScope::GraphPredicate{ex("g1"), ex("p")}}, Condition::everyone(),
                        Effect::Allow, READ};
  // In "allow graph, deny predicate", p in g1 is hidden because the predicate rule beats the graph
  // rule, q in g1 is allowed by the graph rule, and q in the default graph matches neither and
  // falls to the default deny. A graph and predicate pair beats the rule for everything. Two rules
  // on the same predicate give the same result in either order, since deny wins.
  const Case cases[] = {
      {"no rules", {}, {A, A, A, A, A}},
      {"default deny, no rules", make_policy({}, {}, DEFAULT_DENY), {H, H, H, H, H}},
      {"allow graph, deny predicate",
       make_policy({graph_rule("g1", Effect::Allow), predicate_rule("p", Effect::Deny)}, {}, DEFAULT_DENY),
       {H, H, H, A, H}},
      {"deny graph, allow predicate",
       make_policy({graph_rule("g1", Effect::Deny), predicate_rule("p", Effect::Allow)}),
       {A, A, A, H, A}},
      {"allow then deny same predicate",
       make_policy({predicate_rule("p", Effect::Allow), predicate_rule("p", Effect::Deny)}),
       {H, A, H, A, H}},
      {"deny then allow same predicate",
       make_policy({predicate_rule("p", Effect::Deny), predicate_rule("p", Effect::Allow)}),
       {H, A, H, A, H}},
      {"global deny, pair allow", make_policy({deny_all, pair_allow}), {H, H, A, H, H}},
      {"rule for a role the principal lacks",
       make_policy({predicate_rule("p", Effect::Deny, Condition::has_role("x"))}),
       {A, A, A, A, A}},
      {"deny except role the principal lacks",
       make_policy({predicate_rule("p", Effect::Deny, Condition::negate(Condition::has_role("x")))}),
       {H, A, H, A, H}},
  };
  for (const Case& c : cases) {
    CompiledPolicy compiled = compile(c.policy);
    // The order must match that of the expected array, as the two are compared position by
    // position.
    std::array<Decision, 5> got = {
        compiled.decide(quad("p", {}), READ), compiled.decide(quad("q", {}), READ),
        compiled.decide(quad("p", "g1"), READ), compiled.decide(quad("q", "g1"), READ),
        compiled.decide(quad("p", "g2"), READ)};
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(CompiledPolicyTest, FailClosedTurnsDenialsIntoRefusals) {
  // The same kind of deny rule gives Hide in the other tests; only the FAIL_CLOSED setting turns
  // it into Refuse. Quads that no rule denies are still allowed.
  CompiledPolicy compiled = compile(make_policy({predicate_rule("p", Effect::Deny)}, {}, FAIL_CLOSED));
  EXPECT_EQ(compiled.decide(quad("p", "g1"), READ), Decision::Refuse);
  EXPECT_EQ(compiled.decide(quad("q", "g1"), READ), Decision::Allow);
}

TEST_F(CompiledPolicyTest, ModesDecideWhichEntriesApply) {
  PolicyRule deny_read = predicate_rule("p", Effect::Deny);
  PolicyRule allow_write = predicate_rule("p", Effect::Allow);
  allow_write.modes = WRITE;
  PolicyRule deny_graph_write = graph_rule("g1", Effect::Deny);
  deny_graph_write.modes = WRITE;
  // Both predicate rules fall on the key p. Deny wins the merge and keeps its own modes, so the
  // permission to write is dropped rather than stored beside it.
  CompiledPolicy compiled = compile(make_policy({deny_read, allow_write, deny_graph_write}));
  // The merged predicate entry denies Read only; a Write finds no predicate entry and falls
  // back to the graph entry (g1) or the default (elsewhere).
  EXPECT_EQ(compiled.predicate_rules.at(id("p")), (RuleEntry{Effect::Deny, 2, READ}));
  EXPECT_EQ(compiled.decide(quad("p", "g2"), READ), Decision::Hide);
  EXPECT_EQ(compiled.decide(quad("p", "g2"), WRITE), Decision::Allow);
  // The graph rule decides here, since the entry for p covers reads alone. For q in g1 below it is
  // the other way round: the graph rule covers writes alone, so the read gets the default, which
  // allows.
  EXPECT_EQ(compiled.decide(quad("p", "g1"), WRITE), Decision::Hide);
  EXPECT_EQ(compiled.decide(quad("q", "g1"), READ), Decision::Allow);
}

// The losing effect disappears with all its modes. An Allow for read and write followed by a Deny
// for write leaves just the Deny for write, so a read then finds no entry for that key.
TEST(MergeRule, DenyWinsAndEqualEffectsJoinModes) {
  struct Case {
    RuleEntry existing, incoming, expected;
  };
  const Case cases[] = {
      {{Effect::Deny, 2, READ}, {Effect::Deny, 2, WRITE}, {Effect::Deny, 2, READ | WRITE}},
      {{Effect::Deny, 2, READ}, {Effect::Allow, 2, WRITE}, {Effect::Deny, 2, READ}},
      {{Effect::Allow, 2, READ | WRITE}, {Effect::Deny, 2, WRITE}, {Effect::Deny, 2, WRITE}},
      {{Effect::Allow, 2, READ}, {Effect::Allow, 2, WRITE}, {Effect::Allow, 2, READ | WRITE}},
  };
  for (const Case& c : cases) {
    // A new map for each case lets all of them use the same key; the first merge stores the entry
    // as it is, the second one combines.
    CompiledPolicy::RuleMap map;
    CompiledPolicy::merge_rule(map, core::TermId(7), c.existing);
    CompiledPolicy::merge_rule(map, core::TermId(7), c.incoming);
    EXPECT_EQ(map.at(core::TermId(7)), c.expected);
  }
}

TEST_F(CompiledPolicyTest, GraphGate) {
  struct Case {
    const char* name;
    Policy policy;
    bool gate_g1;
  };
  PolicyRule write_only_deny = graph_rule("g1", Effect::Deny);
  write_only_deny.modes = WRITE;
  // The gate is closed only when no quad of the graph can be read. Denying g1 is not enough if q
  // is allowed, because predicate rules beat graph rules and q in g1 stays readable. A deny that
  // covers writes alone leaves the gate open, while a label can close it without any rule.
  const Case cases[] = {
      {"deny graph alone", make_policy({graph_rule("g1", Effect::Deny)}), true},
      {"deny graph, allow some predicate",
       make_policy({graph_rule("g1", Effect::Deny), predicate_rule("q", Effect::Allow)}), false},
      {"deny graph, deny some predicate",
       make_policy({graph_rule("g1", Effect::Deny), predicate_rule("q", Effect::Deny)}), true},
      {"allow graph", make_policy({graph_rule("g1", Effect::Allow)}), false},
      {"deny other graph", make_policy({graph_rule("g2", Effect::Deny)}), false},
      {"deny graph for writes only", make_policy({write_only_deny}), false},
      {"labelled above clearance", make_policy({}, {{ex("g1"), {2, {}}}}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(compile(c.policy).graph_gate(id("g1")), c.gate_g1) << c.name;
}

TEST_F(CompiledPolicyTest, LabelsHideGraphsTheClearanceDoesNotDominate) {
  // g1 is labelled twice, with 0 and then 3. A clearance of 1 does not open it, so the 3 counts.
  // The Allow rule on g1 does not override the label either.
  Policy policy = make_policy({graph_rule("g1", Effect::Allow)}, {{ex("g1"), {0, {}}}, {ex("g1"), {3, {}}}, {ex("g2"), {1, {}}}});
  struct Case {
    std::optional<SecurityLabel> clearance;
    bool g1_hidden, g2_hidden;
  };
  const Case cases[] = {
      {std::nullopt, true, true},
      {SecurityLabel{1, {}}, true, false},
      {SecurityLabel{3, {}}, false, false},
  };
  for (const Case& c : cases) {
    Principal who;
    who.clearance = c.clearance;
    CompiledPolicy compiled = compile(policy, who);
    // Any outcome other than Allow counts as hidden here; the default graph carries no label and
    // must stay readable under every clearance.
    EXPECT_EQ(compiled.decide(quad("p", "g1"), READ) != Decision::Allow, c.g1_hidden);
    EXPECT_EQ(compiled.decide(quad("p", "g2"), READ) != Decision::Allow, c.g2_hidden);
    EXPECT_EQ(compiled.decide(quad("p", {}), READ), Decision::Allow);
  }
  Policy labelled_default;
  // The default graph has no IRI to put in the label list, so its label is a field of its own. The
  // principal used here has no clearance, and the graph is hidden.
  labelled_default.default_graph_label = {1, {}};
  EXPECT_EQ(compile(labelled_default).decide(quad("p", {}), READ), Decision::Hide);
}

TEST_F(CompiledPolicyTest, UnknownIrisAreSetAsideOnlyForApplicableRules) {
  Policy policy = make_policy({predicate_rule("nope", Effect::Deny),
                          predicate_rule("skipped", Effect::Deny, Condition::has_role("x")),
                          {{RuleScope::GraphPredicate{ex("g1"), ex("later")}},
                           Condition::everyone(), Effect::Deny, READ}}, {{ex("unlabelled"), {1, {}}}});
  CompiledPolicy compiled = compile(policy);
  // The list follows the rules in policy order and then the labels. g1 is in the store but still
  // listed, because the other half of its pair, "later", is unknown and the rule as a whole cannot
  // be keyed. "skipped" is absent since its condition does not hold for this principal.
  EXPECT_EQ(compiled.unresolved,
            (std::vector<std::string>{ex("nope"), ex("g1"), ex("later"), ex("unlabelled")}));
  EXPECT_TRUE(compiled.predicate_rules.empty());
  EXPECT_EQ(compiled.term_count, storage_->term_count());
}

TEST_F(CompiledPolicyTest, RefreshRecompilesOnceTheDictionaryLearnsTerms) {
  Policy policy = make_policy({predicate_rule("salary", Effect::Deny)});
  auto context = AccessContext::prepare(*storage_, {}, policy);
  ASSERT_TRUE(context);
  // Nothing has been added to the store yet, so this refresh leaves the rule for salary
  // unresolved.
  ASSERT_TRUE(context->refresh(*storage_));
  EXPECT_TRUE(context->compiled.predicate_rules.empty());

  // Inserting the quad brings salary into the dictionary, which gives the rule an id to be keyed
  // by. The next refresh must pick it up, or the new quad would be readable despite the deny.
  auto inserted = store::insert_quad(*storage_, {rdf::Term::iri(ex("s")),
                                                 rdf::Term::iri(ex("salary")),
                                                 rdf::Term::iri(ex("o")), std::nullopt});
  ASSERT_TRUE(inserted);
  auto refreshed = context->refresh(*storage_);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ((*refreshed)->decide(quad("salary", {}), READ), Decision::Hide);
  EXPECT_TRUE((*refreshed)->unresolved.empty());
}

}  // namespace
}  // namespace quarn::engine
