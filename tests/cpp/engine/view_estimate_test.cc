// The view's quad-count estimates for the join order: the figures from the store's counters,
// the join order they choose, and answers that stay those of the data whatever the order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/view/query_view.h"
#include "engine_fixture.h"
#include "sparql/optimizer/join_order.h"

namespace quarn::engine {
namespace {

using testing::answer;
using testing::ex;
using testing::make_policy;
using testing::predicate_rule;
using Rows = std::vector<std::string>;

// The number of quads the loop in skewed_store() writes. The expected figures derive from it, so
// changing it moves them too: :common ends at 501 quads and the whole store at 504.
constexpr int COMMON = 500;

// :s0 ... :s499 each with one :common value; :s3 and :s7 with :rare ones, :s3's also in :g1;
// :only_subject heads a quad but is no predicate.
std::unique_ptr<store::Storage> skewed_store() {
  // The loop gives 500 quads, the :rare line three and the last line one. The index modulo 50
  // spreads the loop over fifty objects of ten subjects each, so :v3 is the value of :s3, :s53,
  // :s103 and so on up to :s453.
  std::string trig;
  for (int i = 0; i < COMMON; ++i) {
    trig += ":s" + std::to_string(i) + " :common :v" + std::to_string(i % 50) + " .\n";
  }
  trig += ":s3 :rare \"three\" . :s7 :rare \"seven\" . :g1 { :s3 :rare \"three\" } ";
  trig += ":only_subject :common :v0 .";
  return testing::load_trig(trig);
}

// Declaration order matters here: policy_ is compiled against *storage_, and members are
// initialised in the order they are declared, so storage_ has to stay first.
class ViewEstimateTest : public ::testing::Test {
 protected:
  ViewEstimateTest() : storage_(skewed_store()), policy_(*CompiledPolicy::compile({}, *storage_, {})) {}

  // The two leading stars unwrap the storage result and then the optional in it, so the name must
  // be a term the store holds. A term the store lacks gets its id from the view's internalize()
  // instead, as in the first test.
  sparql::Id id(std::string_view local) { return (**storage_->lookup(rdf::Term::iri(ex(local)))).raw(); }

  std::unique_ptr<store::Storage> storage_;
  CompiledPolicy policy_;
};

TEST_F(ViewEstimateTest, EstimatesComeFromTheStoreCounters) {
  QueryView view(*storage_, policy_);
  const std::uint64_t all = storage_->len();
  ASSERT_EQ(all, COMMON + 4u);
  // An id for a term that no quad uses. In any position it must bring the estimate to zero, even
  // beside :common with its 501 quads.
  sparql::Id unknown = *view.internalize(rdf::Term::iri(ex("nowhere")));
  using Pos = std::optional<sparql::Id>;
  struct Case {
    const char* name;
    Pos s, p, o;
    std::uint64_t expected;
  };
  // An unset position is unbound. The share of a predicate divides its count by OBJECT_SELECTIVITY
  // in whole numbers, and the share of :rare, with three quads, has to stay at one, since zero is
  // the figure for a pattern that cannot match.
  const Case cases[] = {
      {"nothing bound: every quad", {}, {}, {}, all},
      {"predicate: its count", {}, id("common"), {}, COMMON + 1},
      {"predicate counts named graphs too", {}, id("rare"), {}, 3},
      {"stored term that is no predicate", {}, id("only_subject"), {}, 0},
      {"subject", id("s3"), {}, {}, QueryView::SUBJECT_MATCHES},
      {"subject and predicate", id("s3"), id("common"), {}, QueryView::SUBJECT_PREDICATE_MATCHES},
      {"subject capped by a smaller predicate count", id("s3"), id("rare"), {}, 2},
      {"object: a share of the predicate", {}, id("common"), id("v0"), (COMMON + 1) / QueryView::OBJECT_SELECTIVITY},
      {"object: a share of every quad", {}, {}, id("v0"), all / QueryView::OBJECT_SELECTIVITY},
      {"object share is at least one", {}, id("rare"), id("v0"), 1},
      {"subject and object", id("s3"), {}, id("v3"), 1},
      {"unknown subject", unknown, id("common"), {}, 0},
      {"unknown predicate", {}, unknown, {}, 0},
      {"unknown object", {}, id("common"), unknown, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view.estimate_count(c.s, c.p, c.o), std::optional<std::uint64_t>(c.expected)) << c.name;
  }
  // The estimates must not read quads, so the scan counter is still zero after every case.
  EXPECT_EQ(view.scans(), 0u);
}

TEST_F(ViewEstimateTest, CountsPutTheRarePredicateFirst) {
  // By shape alone the two triples tie and keep their written order.
  auto var = [](const char* name) { return sparql::TermPattern{sparql::Variable{name}}; };
  auto iri = [](const char* local) { return sparql::TermPattern{rdf::Term::iri(ex(local))}; };
  // Both patterns have a variable subject, a constant predicate and a variable object. Only the
  // counts, 501 for :common against 3 for :rare, can tell them apart.
  std::vector<sparql::TriplePattern> triples = {{var("s"), iri("common"), var("o")},
                                                {var("s"), iri("rare"), var("r")}};
  QueryView view(*storage_, policy_);
  EXPECT_EQ(sparql::order_triples(triples)[0].predicate.term().value(), ex("common"));
  EXPECT_EQ(sparql::order_triples(triples, sparql::dataset_counts(view))[0].predicate.term().value(),
            ex("rare"));
}

// Whole row vectors are compared, so a lost, repeated or moved row fails the case.
TEST_F(ViewEstimateTest, AnswersDoNotDependOnTheEstimates) {
  struct Case {
    const char* name;
    std::string query;
    Policy policy;
    Rows rows;
  };
  // Estimates may be wrong for the data a query can see, but rows may not. In the policy case
  // :common still counts 501 quads while Deny hides them all, so the join is empty. In the named
  // graph case :rare comes from :g1 and :common from outside it, which leaves :s3 alone.
  const Case cases[] = {
      {"rare predicate joined to a common one",
       "SELECT ?s ?o ?r { ?s :common ?o . ?s :rare ?r }",
       {},
       {"?s=<http://ex.org/s3> ?o=<http://ex.org/v3> ?r=\"three\"",
        "?s=<http://ex.org/s7> ?o=<http://ex.org/v7> ?r=\"seven\""}},
      {"an unknown term, estimated at zero, empties the join",
       "SELECT * { ?s :common ?o . ?s :nowhere ?x }", {}, {}},
      {"an unknown term in OPTIONAL keeps the rows",
       "SELECT ?s { ?s :rare ?r OPTIONAL { ?s :nowhere ?x } }",
       {},
       {"?s=<http://ex.org/s3>", "?s=<http://ex.org/s7>"}},
      {"quads the policy hides count but never show",
       "SELECT ?s ?o ?r { ?s :common ?o . ?s :rare ?r }",
       make_policy({predicate_rule("common", Effect::Deny)}),
       {}},
      {"constant subject and object",
       "SELECT ?p { :s7 ?p :v7 . :s7 :rare ?r }",
       {},
       {"?p=<http://ex.org/common>"}},
      {"named graph",
       "SELECT ?g ?s { GRAPH ?g { ?s :rare ?r } ?s :common :v3 }",
       {},
       {"?g=<http://ex.org/g1> ?s=<http://ex.org/s3>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(*storage_, c.query, c.policy), c.rows) << c.name;
}

}  // namespace
}  // namespace quarn::engine
