// Update requests applied to a memory store: effects and counts of every operation kind, the
// SILENT rule, all-or-nothing failures (compared as complete dumps) and policy decisions on
// every written and removed quad.
#include <gtest/gtest.h>

#include "engine/update/execute_update.h"
#include "engine_fixture.h"
#include "store/memory/memory_storage.h"
#include "update_faulty_storage.h"
#include "update_fixture.h"

namespace quarn::engine::testing {
namespace {

// One row of the table: data is loaded, update runs against it, and both the counts and the
// resulting store must match. The store is compared through its dump, so after is loaded into a
// second store and dumped the same way instead of listing dump lines by hand.
struct EffectCase {
  const char* name;
  const char* data;
  const char* update;
  UpdateSummary summary;
  const char* after;                     // TriG of the expected store
  // These go in as written, between the dump of after and its closing count line, so several of
  // them would have to be given in sorted order.
  std::vector<std::string> extra_lines;  // dump lines the TriG cannot show (empty graphs)
};

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const EffectCase& c, std::ostream* out) { *out << c.name; }

class UpdateEffects : public ::testing::TestWithParam<EffectCase> {};

TEST_P(UpdateEffects, ChangeTheStoreAndCount) {
  const EffectCase& c = GetParam();
  auto storage = load_trig(c.data);
  auto summary = run_update(*storage, c.update);
  // Stops here on a failure, since the next line dereferences summary, which then holds no value.
  ASSERT_TRUE(summary) << summary.error().to_string();
  EXPECT_EQ(*summary, c.summary);
  std::vector<std::string> expected = dump(*load_trig(c.after));
  expected.insert(expected.end() - 1, c.extra_lines.begin(), c.extra_lines.end());
  EXPECT_EQ(dump(*storage), expected);
}

// counts takes inserted, deleted, created and dropped, the last two being 0 when left out. COPY
// DEFAULT TO :g gives (1, 1, 0, 1): the old :g is dropped with its one quad, one quad is copied
// in, and the graph registered by that insert is not counted as created. DROP ALL leaves _:h
// registered but empty, so its three deleted quads come with one dropped graph, :g.
INSTANTIATE_TEST_SUITE_P(
    Operations, UpdateEffects,
    ::testing::Values(
        EffectCase{"insert_data", "", "INSERT DATA { :a :p 1 . :a :p 2 }", counts(2, 0),
                   ":a :p 1, 2 .", {}},
        EffectCase{"insert_stored_quad", ":a :p 1 .", "INSERT DATA { :a :p 1 }", counts(0, 0),
                   ":a :p 1 .", {}},
        EffectCase{"delete_absent_quad", ":a :p 1 .", "DELETE DATA { :a :p 2 }", counts(0, 0),
                   ":a :p 1 .", {}},
        EffectCase{"insert_registers_graph_uncounted", "", "INSERT DATA { GRAPH :g { :a :p 1 } }",
                   counts(1, 0), ":g { :a :p 1 }", {}},
        EffectCase{"empty_request", ":a :p 1 .", "", counts(0, 0), ":a :p 1 .", {}},
        EffectCase{"delete_insert_reads_all_solutions_first", ":a :next :b . :b :next :c .",
                   "DELETE { ?x :next ?y } INSERT { ?y :prev ?x } WHERE { ?x :next ?y }",
                   counts(2, 2), ":b :prev :a . :c :prev :b .", {}},
        EffectCase{"delete_where", ":a :p 1 . :a :q 2 .", "DELETE WHERE { :a :p ?o }",
                   counts(0, 1), ":a :q 2 .", {}},
        EffectCase{"unbound_template_variable_yields_nothing", ":a :p 1 .",
                   "INSERT { ?x :q ?nothing } WHERE { ?x :p 1 }", counts(0, 0), ":a :p 1 .", {}},
        EffectCase{"literal_subject_yields_nothing", ":a :p 1 .",
                   "INSERT { ?o :q :z } WHERE { ?s :p ?o }", counts(0, 0), ":a :p 1 .", {}},
        EffectCase{"with_graph", ":g { :a :p 1 }", "WITH :g DELETE { ?s :p ?o } INSERT { ?s :q ?o } WHERE { ?s :p ?o }",
                   counts(1, 1), ":g { :a :q 1 }", {}},
        EffectCase{"using_default_graph", ":g { :a :p 1 }",
                   "INSERT { ?s :copied ?o } USING :g WHERE { ?s :p ?o }", counts(1, 0),
                   ":a :copied 1 . :g { :a :p 1 }", {}},
        EffectCase{"clear_graph_keeps_registration", ":g { :a :p 1 }", "CLEAR GRAPH :g",
                   counts(0, 1), "", {"graph <http://ex.org/g>"}},
        EffectCase{"drop_graph", ":g { :a :p 1 }", "DROP GRAPH :g", counts(0, 1, 0, 1), "", {}},
        EffectCase{"drop_empty_graph", "", "CREATE GRAPH :g ; DROP GRAPH :g", counts(0, 0, 1, 1),
                   "", {}},
        EffectCase{"drop_default_keeps_named", ":a :p 1 . :g { :b :p 2 }", "DROP DEFAULT",
                   counts(0, 1), ":g { :b :p 2 }", {}},
        EffectCase{"drop_named_keeps_default", ":a :p 1 . :g { :b :p 2 }", "DROP NAMED",
                   counts(0, 1, 0, 1), ":a :p 1 .", {}},
        EffectCase{"drop_all_empties_blank_node_graphs", "_:h { :a :p 1 } :g { :b :p 2 } :c :p 3 .",
                   "DROP ALL", counts(0, 3, 0, 1), "", {"graph _:h"}},
        EffectCase{"clear_named", "_:h { :a :p 1 } :c :p 3 .", "CLEAR NAMED", counts(0, 1),
                   ":c :p 3 .", {"graph _:h"}},
        EffectCase{"create_graph_of_known_iri", ":a :p :g .", "CREATE GRAPH :g",
                   counts(0, 0, 1, 0), ":a :p :g .", {"graph <http://ex.org/g>"}},
        EffectCase{"create_silent_existing", ":g { :a :p 1 }", "CREATE SILENT GRAPH :g",
                   counts(0, 0), ":g { :a :p 1 }", {}},
        EffectCase{"clear_silent_missing", ":a :p 1 .", "CLEAR SILENT GRAPH :nope ; INSERT DATA { :a :p 2 }",
                   counts(1, 0), ":a :p 1, 2 .", {}},
        EffectCase{"load_silent_missing_file", "", "LOAD SILENT <file:///nonexistent/x.ttl>",
                   counts(0, 0), "", {}},
        EffectCase{"load_silent_web", "", "LOAD SILENT <http://example.org/x.ttl> INTO GRAPH :g",
                   counts(0, 0), "", {}},
        EffectCase{"copy", ":a :p 1 . :g { :b :p 2 }", "COPY DEFAULT TO :g", counts(1, 1, 0, 1),
                   ":a :p 1 . :g { :a :p 1 }", {}},
        EffectCase{"move", ":g { :b :p 2 }", "MOVE :g TO DEFAULT", counts(1, 1, 0, 1),
                   ":b :p 2 .", {}},
        EffectCase{"add", ":a :p 1 .", "ADD DEFAULT TO :g", counts(1, 0),
                   ":a :p 1 . :g { :a :p 1 }", {}},
        EffectCase{"copy_onto_itself", ":a :p 1 .", "COPY DEFAULT TO DEFAULT", counts(0, 0),
                   ":a :p 1 .", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows share one starting store and one run of succeeding operations, so a row names just the
// failing end of the request and the error text.
struct FailureCase {
  const char* name;
  // May itself hold more than one operation: create_existing creates :a first, so that its second
  // CREATE is the one that fails.
  const char* update;  // ends in the failing operation
  const char* error;   // the error's text, or its beginning when it ends in "…"
};

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class UpdateFailures : public ::testing::TestWithParam<FailureCase> {};

// The request fails at its last operation and leaves no trace of the ones before.
TEST_P(UpdateFailures, LeaveTheStoreAsItWas) {
  const FailureCase& c = GetParam();
  auto storage = load_trig(":a :p 1 . :g { :b :p 2 }");
  std::vector<std::string> before = dump(*storage);
  // The three leading operations leave different kinds of trace: an added quad, a removed quad,
  // and a graph gone together with its contents. Undoing one kind but not another would show in
  // the dump, which must again hold :a :p 1, the quad in :g and the registration of :g.
  auto summary = run_update(
      *storage, std::string("INSERT DATA { :new :p 1 } ; DELETE DATA { :a :p 1 } ; DROP GRAPH :g ; ") +
                    c.update);
  ASSERT_FALSE(summary);
  std::string text = summary.error().to_string();
  std::string_view expected = c.error;
  if (expected.ends_with("…")) {
    // The ellipsis character takes three bytes in UTF-8, so cutting three bytes leaves the text
    // before it: "io error…" is compared as "io error".
    EXPECT_TRUE(text.starts_with(expected.substr(0, expected.size() - 3))) << text;
  } else {
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(dump(*storage), before);
  // The dump alone would not reveal a scope left open, and later writes to this storage would then
  // land in a scope that nobody commits.
  EXPECT_FALSE(storage->scope_open());
}

INSTANTIATE_TEST_SUITE_P(
    LastOperation, UpdateFailures,
    ::testing::Values(
        FailureCase{"create_existing", "CREATE GRAPH :a ; CREATE GRAPH :a",
                    "the graph <http://ex.org/a> already exists"},
        FailureCase{"clear_missing", "CLEAR GRAPH :nope", "the graph <http://ex.org/nope> does not exist"},
        FailureCase{"drop_missing", "DROP GRAPH :nope", "the graph <http://ex.org/nope> does not exist"},
        FailureCase{"move_missing_source", "MOVE :nope TO :h",
                    "the graph <http://ex.org/nope> does not exist"},
        FailureCase{"load_web", "LOAD <https://example.org/x.ttl>",
                    "io error: LOAD <https://example.org/x.ttl>: remote fetch is not enabled; only "
                    "file: URLs are loadable"},
        FailureCase{"load_missing_file", "LOAD <file:///nonexistent/x.ttl>",
                    "io error: LOAD <file:///nonexistent/x.ttl>: opening the file: No such file "
                    "or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second operation breaks off after its predicate. The first one is complete, yet must not
// run, so the whole text has to be parsed before anything is applied.
TEST(UpdateRequest, SyntaxErrorInLastOperationTouchesNothing) {
  auto storage = load_trig(":a :p 1 .");
  auto before = dump(*storage);
  // Interned terms do not appear in a dump, so their number is compared separately. It would grow
  // if :b were interned before the syntax error was found.
  std::uint64_t terms = storage->term_count();
  auto summary = run_update(*storage, "INSERT DATA { :b :p 1 } ; INSERT DATA { :c :p");
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), RequestError::Kind::Syntax);
  EXPECT_EQ(dump(*storage), before);
  EXPECT_EQ(storage->term_count(), terms);
}

// Calls execute_update directly because run_update passes no base IRI and puts the prefixes in
// front.
TEST(UpdateRequest, BaseIriMustBeAbsolute) {
  auto storage = store::MemoryStorage::create();
  auto context = AccessContext::prepare(*storage, {}, {});
  ASSERT_TRUE(context);
  // The base is checked even though the request text itself is well formed, and the failure is
  // reported as an Io error rather than a Syntax one.
  auto bad = execute_update(*storage, *context, "INSERT DATA { <a> <b> <c> }", "relative/base");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), RequestError::Kind::Io);
  // The same reason as a query gives.
  EXPECT_EQ(bad.error().to_string(),
            "io error: `relative/base` is not a valid base IRI: missing scheme (a base IRI must be absolute)");
  auto good = execute_update(*storage, *context, "INSERT DATA { <a> <b> <c> }", "http://ex.org/");
  ASSERT_TRUE(good);
  // Quad lines come first in a dump, so index 0 is the one inserted quad.
  EXPECT_EQ(dump(*storage)[0], "<http://ex.org/a> <http://ex.org/b> <http://ex.org/c> .");
}

// A storage failure fails the request even under SILENT, and the scope is never committed.
TEST(UpdateRequest, StorageFailureAbortsEvenUnderSilent) {
  // In both requests the first insert is :c :p 3 and the second belongs to the failing operation:
  // the :b quad, or the first of the quads that ADD copies into :h.
  for (const char* failing : {"INSERT DATA { :b :p 2 }", "ADD SILENT DEFAULT TO :h"}) {
    auto inner = load_trig(":a :p 1 .");
    // The starting quad went into the inner store before it was wrapped, so it does not count. The
    // 2 therefore means the second insert of the request itself.
    FaultyStorage storage(std::move(inner), 2);
    auto before = dump(storage);
    auto summary = run_update(storage, std::string("INSERT DATA { :c :p 3 } ; ") + failing);
    ASSERT_FALSE(summary) << failing;
    EXPECT_EQ(summary.error().kind(), RequestError::Kind::Storage);
    EXPECT_EQ(summary.error().to_string(), "storage i/o failed: injected write failure");
    EXPECT_EQ(dump(storage), before) << failing;
  }
}

// A request that finds a scope already open works inside it and neither commits nor aborts it,
// whether the request succeeds or fails. The undoing of partial work is then up to whoever opened
// the scope.
TEST(UpdateRequest, OpenScopeIsLeftToItsOwner) {
  auto storage = load_trig(":a :p 1 .");
  ASSERT_TRUE(storage->begin_scope());
  // The insert and the first CREATE take effect, then the second CREATE fails because :x exists by
  // then.
  auto failed = run_update(*storage, "INSERT DATA { :b :p 2 } ; CREATE GRAPH :x ; CREATE GRAPH :x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(storage->scope_open());
  auto done = run_update(*storage, "INSERT DATA { :c :p 3 }");
  ASSERT_TRUE(done);
  EXPECT_TRUE(storage->scope_open());
  // The three are :a :p 1 from the loaded data, :b :p 2 from the failed request and :c :p 3 from
  // the one that succeeded.
  EXPECT_EQ(storage->len(), 3u);  // the failed request's write stays in the open scope
  // Takes back both requests at once. The dump compared next lists registered graphs too, so :x
  // must be gone along with the two quads.
  storage->abort_scope();
  EXPECT_EQ(dump(*storage), dump(*load_trig(":a :p 1 .")));
}

TEST(UpdateRequest, BlankNodeLabelsNameOneStoredNodeAcrossRequests) {
  auto storage = store::MemoryStorage::create();
  ASSERT_TRUE(run_update(*storage, "INSERT DATA { _:b :p 1 }"));
  ASSERT_TRUE(run_update(*storage, "INSERT DATA { _:b :q 2 }"));
  // The join needs one subject with both properties. Had the two requests stored separate nodes
  // for _:b, the answer would be empty.
  EXPECT_EQ(answer(*storage, "SELECT ?s WHERE { ?s :p 1 ; :q 2 }").size(), 1u);
}

// In a template a label stands for a new node per solution, unlike in INSERT DATA, where it names
// a stored node.
TEST(UpdateRequest, TemplateBlankNodesAreFreshPerSolution) {
  auto storage = load_trig(":a :p 1 . :b :p 2 .");
  auto summary = run_update(*storage, "INSERT { _:n :of ?s . _:n :kind :note } WHERE { ?s :p ?o }");
  ASSERT_TRUE(summary);
  // Two solutions times two template triples make four quads.
  EXPECT_EQ(summary->inserted, 4u);
  // Two nodes and not four: within one solution both triples share the same _:n, which the join on
  // ?n confirms.
  EXPECT_EQ(answer(*storage, "SELECT DISTINCT ?n WHERE { ?n :of ?s ; :kind :note }").size(), 2u);
  // A second run makes new nodes again.
  ASSERT_TRUE(run_update(*storage, "INSERT { _:n :of ?s . _:n :kind :note } WHERE { ?s :p ?o }"));
  // The first run added :of and :kind quads but no :p quads, so WHERE again finds two solutions,
  // and 2 + 2 nodes result.
  EXPECT_EQ(answer(*storage, "SELECT DISTINCT ?n WHERE { ?n :kind :note }").size(), 4u);
}

// :a and :p are already stored, so :never is the one new term. Nothing is deleted, but the term
// stays in the store after the request succeeds, hence terms + 1.
TEST(UpdateRequest, DeleteDataOfUnknownTermInternsIt) {
  auto storage = load_trig(":a :p 1 .");
  std::uint64_t terms = storage->term_count();
  auto summary = run_update(*storage, "DELETE DATA { :a :p :never }");
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, counts(0, 0));
  EXPECT_EQ(storage->term_count(), terms + 1);
}

// ---- policy decisions

PolicyRule write_rule(std::string_view predicate, Effect effect) {
  // The rule carries WRITE alone, so a refusal it causes comes from a write decision.
  return PolicyRule{{RuleScope::Predicate{ex(predicate)}}, Condition::everyone(), effect, WRITE};
}

// One row: data and update as in EffectCase, run under policy. A row that expects a refusal leaves
// summary as {}, and after and extra_lines are then not read.
struct PolicyCase {
  const char* name;
  const char* data;
  Policy policy;
  const char* update;
  std::optional<UpdateSummary> summary;  // none: refused with "access denied by policy"
  const char* after;                     // TriG after a success
  std::vector<std::string> extra_lines;
};

// GoogleTest names a case by its name instead of dumping its bytes.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class UpdatePolicy : public ::testing::TestWithParam<PolicyCase> {};

// Two outcomes are told apart by c.summary: a refusal must leave the dump unchanged, and a success
// must give the stated counts and store. The dumps read the storage directly and not through the
// policy, so hidden quads appear in them and a wrongly removed one would be noticed.
TEST_P(UpdatePolicy, DecidesEveryWrittenAndRemovedQuad) {
  const PolicyCase& c = GetParam();
  auto storage = load_trig(c.data);
  auto before = dump(*storage);
  auto summary = run_update(*storage, c.update, c.policy);
  if (!c.summary) {
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().kind(), RequestError::Kind::AccessDenied);
    EXPECT_EQ(summary.error().to_string(), "access denied by policy");
    EXPECT_EQ(dump(*storage), before);
    return;
  }
  ASSERT_TRUE(summary) << summary.error().to_string();
  EXPECT_EQ(*summary, *c.summary);
  std::vector<std::string> expected = dump(*load_trig(c.after));
  // Same placement as in UpdateEffects, just before the closing "len N" line.
  expected.insert(expected.end() - 1, c.extra_lines.begin(), c.extra_lines.end());
  EXPECT_EQ(dump(*storage), expected);
}

// One quad that hide_secret hides and one it does not, side by side in :g, plus one in the default
// graph. A removal from :g that respects the policy thus counts 1 instead of 2.
const char* SECRET_DATA = ":g { :a :secret 1 . :a :p 2 } :x :y :z .";
Policy hide_secret() { return make_policy({predicate_rule("secret", Effect::Deny)}); }
// No rules at all, so the default decides each quad.
Policy deny_all() { return make_policy({}, {}, DEFAULT_DENY); }

// Targeted and pattern removals differ: DELETE DATA naming a hidden quad is refused, while DELETE
// WHERE never matches it and succeeds with 0. MOVE :g TO DEFAULT under hide_secret counts (1, 2):
// :x :y :z is cleared from the default graph, :a :p 2 is inserted there and then removed from :g.
// The hidden quad keeps :g in place, so no graph counts as dropped. In the last case :fresh is not
// yet in the store when the policy is prepared, and the rule still applies to it.
INSTANTIATE_TEST_SUITE_P(
    Decisions, UpdatePolicy,
    ::testing::Values(
        PolicyCase{"deny_all_refuses_insert", "", deny_all(), "INSERT DATA { :a :p 1 }", {}, "", {}},
        // Nothing is readable, so a DROP (or the drop inside MOVE) removes nothing, as a CLEAR.
        PolicyCase{"deny_all_drop_all_keeps_everything", SECRET_DATA, deny_all(), "DROP ALL",
                   counts(0, 0), SECRET_DATA, {}},
        PolicyCase{"deny_all_drop_silent_keeps_everything", SECRET_DATA, deny_all(),
                   "DROP SILENT GRAPH :g", counts(0, 0), SECRET_DATA, {}},
        PolicyCase{"deny_all_move_moves_nothing", SECRET_DATA, deny_all(), "MOVE :g TO :h",
                   counts(0, 0), SECRET_DATA, {}},
        PolicyCase{"deny_all_drops_an_empty_graph", "", deny_all(),
                   "CREATE GRAPH :e ; DROP GRAPH :e", counts(0, 0, 1, 1), "", {}},
        PolicyCase{"deny_all_refuses_load_silent", "", deny_all(),
                   "LOAD SILENT <file://" QUARN_EXAMPLES_DIR "/sample.ttl>", {}, "", {}},
        PolicyCase{"unreadable_quad_cannot_be_deleted", SECRET_DATA, hide_secret(),
                   "DELETE DATA { GRAPH :g { :a :secret 1 } }", {}, "", {}},
        // A triple term quoting a hidden predicate hides its quad, which then cannot be deleted.
        PolicyCase{"quoted_hidden_quad_cannot_be_deleted", ":a :p <<( :a :secret 1 )>> .", hide_secret(),
                   "DELETE DATA { :a :p <<( :a :secret 1 )>> }", {}, "", {}},
        PolicyCase{"delete_where_skips_quoted_hidden_quad", ":a :p <<( :a :secret 1 )>> .", hide_secret(),
                   "DELETE WHERE { :a :p ?o }", counts(0, 0), ":a :p <<( :a :secret 1 )>> .", {}},
        PolicyCase{"delete_where_sees_only_readable", SECRET_DATA, hide_secret(),
                   "DELETE WHERE { GRAPH :g { ?s :secret ?o } }", counts(0, 0), SECRET_DATA, {}},
        PolicyCase{"clear_removes_only_readable", SECRET_DATA, hide_secret(), "CLEAR GRAPH :g",
                   counts(0, 1), ":g { :a :secret 1 } :x :y :z .", {}},
        PolicyCase{"drop_keeps_hidden_quads_and_their_graph", SECRET_DATA, hide_secret(),
                   "DROP GRAPH :g", counts(0, 1), ":g { :a :secret 1 } :x :y :z .", {}},
        PolicyCase{"move_leaves_hidden_quads_in_their_graph", SECRET_DATA, hide_secret(),
                   "MOVE :g TO DEFAULT", counts(1, 2), ":g { :a :secret 1 } :a :p 2 .", {}},
        PolicyCase{"copy_keeps_hidden_quads_of_the_target", SECRET_DATA, hide_secret(),
                   "COPY DEFAULT TO :g", counts(1, 1), ":g { :a :secret 1 . :x :y :z } :x :y :z .",
                   {}},
        PolicyCase{"gated_graph_clears_nothing", SECRET_DATA,
                   make_policy({graph_rule("g", Effect::Deny)}), "CLEAR GRAPH :g", counts(0, 0),
                   SECRET_DATA, {}},
        PolicyCase{"gated_graph_drops_nothing", SECRET_DATA,
                   make_policy({graph_rule("g", Effect::Deny)}), "DROP GRAPH :g", counts(0, 0),
                   SECRET_DATA, {}},
        PolicyCase{"rule_on_new_iri_applies_at_once", "", make_policy({write_rule("fresh", Effect::Deny)}),
                   "INSERT DATA { :a :p 1 } ; INSERT DATA { :a :fresh 1 }", {}, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A fail-closed CLEAR or DROP that meets a refused quad fails the request, SILENT or not, and
// so does the DROP that COPY and MOVE run (silently) on their destination: SILENT spares only
// a graph that does not exist.
TEST(UpdatePolicyErrors, FailClosedClearAndDropAreViewErrorsEvenWhenSilent) {
  // Each request has to empty :g, where the secret quad sits. The last one has a missing source
  // that SILENT would forgive, yet the drop of :g still fails and takes the earlier insert back
  // with it.
  for (const char* update : {"CLEAR GRAPH :g", "CLEAR SILENT GRAPH :g", "DROP SILENT GRAPH :g",
                             "DROP SILENT ALL", "COPY DEFAULT TO :g", "MOVE SILENT DEFAULT TO :g",
                             "INSERT DATA { :n :p 1 } ; COPY SILENT :nope TO :g"}) {
    SCOPED_TRACE(update);
    auto storage = load_trig(SECRET_DATA);
    auto before = dump(*storage);
    auto summary = run_update(*storage, update,
                              make_policy({predicate_rule("secret", Effect::Deny)}, {}, FAIL_CLOSED));
    ASSERT_FALSE(summary);
    // The kind is View and not AccessDenied, which sets this apart from the refusals in
    // UpdatePolicy.
    EXPECT_EQ(summary.error().kind(), RequestError::Kind::View);
    EXPECT_EQ(dump(*storage), before);
  }
}

}  // namespace
}  // namespace quarn::engine::testing
