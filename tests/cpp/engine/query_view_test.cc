/*
 * Exercises QueryView, the layer through which one request reads a store under a compiled policy.
 * Each test compiles a policy against a storage, builds a view from the pair, and then encodes or
 * decodes terms, pulls scans, lists graphs or reads whole graphs. A view carries state from call
 * to call: its term caches, the ids it gave to unknown terms, and its counts of scans and hidden
 * quads. Denials and storage failures arrive either as an error item inside a scan or as a failed
 * result, and the tests check which of the two, and with what content.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "engine/view/query_view.h"
#include "engine_fixture.h"
#include "failing_storage.h"
#include "rdf/ntriples.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace quarn::engine {
namespace {

using testing::ex;
using testing::make_policy;
using testing::FAIL_CLOSED;
using testing::DEFAULT_DENY;
using testing::graph_rule;
using testing::predicate_rule;

rdf::Term iri(std::string_view local) { return rdf::Term::iri(ex(local)); }

// The test framework builds a new fixture for each test, so graphs or terms that one test adds to
// storage_ are not seen by another.
class QueryViewTest : public ::testing::Test {
 protected:
  // Five quads: one in the default graph, two in g1, one each in g2 and g3. The counts expected
  // below follow from this data, so a quad added here changes them.
  QueryViewTest()
      : storage_(testing::load_trig(":a :p :b . :g1 { :a :p :b . :a :q :c } :g2 { :a :q :c } "
                                    ":g3 { :a :secret :c }")) {}

  // Compiles against the fixture's own store. Tests that read another storage, or a wrapper around
  // this one, call CompiledPolicy::compile themselves so that policy and view are given the same
  // storage.
  CompiledPolicy compile(const Policy& policy) {
    return *CompiledPolicy::compile(policy, *storage_, Principal{});
  }
  // The outer dereference unwraps the storage result, the inner one the optional id. Use it only
  // for terms already in the dictionary, through the loaded data or an earlier intern, because
  // lookup does not add them.
  core::TermId id(std::string_view local) { return **storage_->lookup(iri(local)); }

  std::unique_ptr<store::Storage> storage_;
};

TEST_F(QueryViewTest, UnknownTermsGetOneEphemeralIdPerRequest) {
  CompiledPolicy policy = compile({});
  QueryView view(*storage_, policy);
  auto known = view.encode_term(iri("a"));
  auto first = view.encode_term(iri("nowhere"));
  // Asking again must give the same id, or two uses of one unknown term within a request would not
  // compare equal.
  auto again = view.encode_term(iri("nowhere"));
  auto other = view.encode_term(rdf::Term::literal("not stored at all"));
  ASSERT_TRUE(known && first && again && other);
  EXPECT_EQ(*known, id("a"));
  EXPECT_EQ(first->kind(), core::TermKind::Ephemeral);
  EXPECT_EQ(*first, *again);
  EXPECT_NE(*first, *other);
  EXPECT_EQ(**view.decode_term(*other), rdf::Term::literal("not stored at all"));
  // This view has handed out ids for just two unknown terms, so number 99 belongs to none. The
  // call itself succeeds and yields an empty optional.
  EXPECT_FALSE(view.decode_term(core::TermId::make(core::TermKind::Ephemeral, 99))->has_value());
  PolicyFilter scan = view.quads_for_pattern(*first, std::nullopt, std::nullopt,
                                             store::GraphSelector::default_graph());
  // No stored quad can carry an ephemeral id, so the scan ends at once, without an error item.
  EXPECT_FALSE(scan.next().has_value());
  // Unlike decode_term above, externalize treats an id it cannot resolve as an error, since a
  // store id without a term points to a damaged dictionary.
  auto missing = view.externalize(core::TermId::make(core::TermKind::Iri, 12345).raw());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "term Iri#12345 is not in the dictionary — the store may be corrupt");
}

TEST_F(QueryViewTest, DecodeCacheIsClearedWholesaleAtItsLimit) {
  auto storage = store::MemoryStorage::create();
  std::vector<core::TermId> ids;
  // The bound is inclusive, which makes one term more than the cache holds: the last one is there
  // to overflow it.
  for (std::size_t i = 0; i <= QueryView::DECODE_CACHE_LIMIT; ++i) {
    ids.push_back(*storage->intern(rdf::Term::iri("http://ex.org/t" + std::to_string(i))));
  }
  CompiledPolicy policy = *CompiledPolicy::compile({}, *storage, {});
  QueryView view(*storage, policy);
  for (std::size_t i = 0; i < QueryView::DECODE_CACHE_LIMIT; ++i) ASSERT_TRUE(view.decode_term(ids[i]));
  // Filling the cache exactly to its limit evicts nothing; only the next new term does.
  EXPECT_EQ(view.decode_cache_size(), QueryView::DECODE_CACHE_LIMIT);
  ASSERT_TRUE(view.decode_term(ids.back()));
  // The old entries went all together and the new term was then stored, which leaves one entry.
  EXPECT_EQ(view.decode_cache_size(), 1u);
  // The last term's number equals DECODE_CACHE_LIMIT, so this literal has to change whenever the
  // limit does.
  EXPECT_EQ(**view.decode_term(ids.back()), rdf::Term::iri("http://ex.org/t262144"));
}

TEST_F(QueryViewTest, KnownTermsKeepTheirStoreIdsAcrossTheEncodeCachesLimit) {
  // Terms of every kind that differ only in their type, datatype or language, more of them
  // than the cache of encoded terms holds: each encodes to its own store id, the first time,
  // from the cache, and after the cache was emptied.
  auto storage = store::MemoryStorage::create();
  std::vector<rdf::Term> terms;
  // The size is tested once per five terms, so the list ends between one and five terms above the
  // limit, before the triple is added.
  for (std::size_t i = 0; terms.size() <= QueryView::ENCODE_CACHE_LIMIT; ++i) {
    const std::string text = "t" + std::to_string(i);
    terms.push_back(rdf::Term::iri("http://ex.org/" + text));
    terms.push_back(rdf::Term::blank_node(text));
    terms.push_back(rdf::Term::literal(text));
    terms.push_back(rdf::Term::typed_literal(text, "http://ex.org/type"));
    terms.push_back(rdf::Term::lang_literal(text, "en"));
  }
  // A triple term built from an IRI, the same IRI and a plain literal, all three interned before
  // it because they stand earlier in the list.
  terms.push_back(rdf::Term::triple(terms[0], terms[0], terms[2]));
  std::vector<core::TermId> ids;
  for (const rdf::Term& term : terms) ids.push_back(*storage->intern(term));
  CompiledPolicy policy = *CompiledPolicy::compile({}, *storage, {});
  QueryView view(*storage, policy);
  for (int round = 0; round < 2; ++round) {
    // The second round starts over with the oldest terms after more distinct terms than the cache
    // can hold have passed through it.
    for (std::size_t i = 0; i < terms.size(); ++i) {
      ASSERT_EQ(*view.encode_term(terms[i]), ids[i]) << round << " " << i;
      ASSERT_EQ(*view.encode_term(terms[i]), ids[i]) << round << " " << i;
    }
  }
}

TEST_F(QueryViewTest, GatedGraphIsRefusedOrEmptyWithoutTouchingTheStore) {
  for (bool fail_closed : {false, true}) {
    CompiledPolicy policy = compile(make_policy({graph_rule("g1", Effect::Deny)}, {}, fail_closed ? FAIL_CLOSED : 0));
    QueryView view(*storage_, policy);
    PolicyFilter scan = view.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                               store::GraphSelector::named(id("g1")));
    auto first = scan.next();
    // The decision rests on the graph alone, so no scan of the store may have been opened even
    // though an item was already requested.
    EXPECT_EQ(view.scans(), 0u);
    if (fail_closed) {
      ASSERT_TRUE(first && !*first);
      EXPECT_EQ(first->error().kind(), ViewError::Kind::AccessDenied);
      // One refusal stands for the whole graph: g1 has two quads, yet a single error item comes
      // and then the end.
      EXPECT_FALSE(scan.next().has_value());
      EXPECT_EQ(view.graph_quads(iri("g1")).error().kind(), ViewError::Kind::AccessDenied);
    } else {
      EXPECT_FALSE(first.has_value());
      EXPECT_TRUE(view.graph_quads(iri("g1"))->empty());
    }
    auto present = view.has_graph(id("g1"));
    // has_graph fails only under the fail-closed policy. When g1 is merely hidden it returns a
    // plain answer, whose value is not checked here.
    EXPECT_EQ(present.has_value(), !fail_closed);
  }
}

TEST_F(QueryViewTest, RefusedQuadIsAnErrorItemAndTheFilterGoesOn) {
  CompiledPolicy policy = compile(make_policy({predicate_rule("p", Effect::Deny)}, {}, FAIL_CLOSED));
  QueryView view(*storage_, policy);
  PolicyFilter scan = view.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                             store::GraphSelector::named(id("g1")));
  // An error item does not end the scan. Of g1's two quads the :p one is refused and the :q one
  // allowed, and the loop must see both whichever comes first.
  int allowed = 0, refused = 0;
  while (auto item = scan.next()) (*item ? allowed : refused)++;
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(refused, 1);
}

TEST_F(QueryViewTest, NamedGraphsListOnlyGraphsWithAReadableQuad) {
  // The graph exists in the store but has no quad, so none of the expected lists below names it.
  ASSERT_TRUE(storage_->create_graph(*storage_->intern(iri("empty"))));
  struct Case {
    const char* name;
    Policy policy;
    std::optional<std::vector<std::string>> graphs;  // none: AccessDenied
  };
  // Under fail closed a graph fails the listing only if nothing in it is readable. Denying :q
  // refuses one quad of g1, which still has its :p quad, but the only quad of g2, so the whole
  // call is AccessDenied although g1 and g3 could be listed.
  const Case cases[] = {
      {"no policy", {}, std::vector<std::string>{"g1", "g2", "g3"}},
      {"predicate hides all of g3", make_policy({predicate_rule("secret", Effect::Deny)}),
       std::vector<std::string>{"g1", "g2"}},
      {"fail closed, nothing refused",
       make_policy({predicate_rule("secret", Effect::Allow)}, {}, FAIL_CLOSED),
       std::vector<std::string>{"g1", "g2", "g3"}},
      {"fail closed: every quad of g2 refused",
       make_policy({predicate_rule("q", Effect::Deny)}, {}, FAIL_CLOSED), std::nullopt},
      {"fail closed: gated g2", make_policy({graph_rule("g2", Effect::Deny)}, {}, FAIL_CLOSED),
       std::nullopt},
      {"gated graph", make_policy({graph_rule("g2", Effect::Deny)}),
       std::vector<std::string>{"g1", "g3"}},
  };
  for (const Case& c : cases) {
    CompiledPolicy policy = compile(c.policy);
    QueryView view(*storage_, policy);
    auto graphs = view.visible_named_graphs();
    if (!c.graphs) {
      ASSERT_FALSE(graphs) << c.name;
      EXPECT_EQ(graphs.error().kind(), ViewError::Kind::AccessDenied) << c.name;
      continue;
    }
    ASSERT_TRUE(graphs) << c.name;
    std::vector<std::string> names;
    for (core::TermId g : *graphs) names.push_back((*view.decode_term(g))->value().substr(14));
    // The order in which the view lists graphs is not part of the check.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.graphs) << c.name;
  }
}

TEST_F(QueryViewTest, GraphQuadsAreTheReadableQuadsOfTheTarget) {
  CompiledPolicy policy = compile(make_policy({predicate_rule("q", Effect::Deny)}));
  QueryView view(*storage_, policy);
  auto all = view.graph_quads(AllGraphs{});
  auto dflt = view.graph_quads(DefaultGraph{});
  auto g1 = view.graph_quads(iri("g1"));
  auto unknown = view.graph_quads(iri("nowhere"));
  ASSERT_TRUE(all && dflt && g1 && unknown);
  EXPECT_EQ(all->size(), 3u);  // :a :p :b twice and :a :secret :c
  ASSERT_EQ(dflt->size(), 1u);
  EXPECT_FALSE((*dflt)[0].graph_name.has_value());
  ASSERT_EQ(g1->size(), 1u);
  EXPECT_EQ(rdf::to_nquads(*store::decode_quad(*storage_, (*g1)[0])),
            "<http://ex.org/a> <http://ex.org/p> <http://ex.org/b> <http://ex.org/g1> .");
  // A graph name the store does not know gives an empty result, not an error.
  EXPECT_TRUE(unknown->empty());
  EXPECT_EQ(view.hidden_quads(), 3u);  // two in the scan of all graphs, one in g1
  // The named graphs: all of them but the default graph's quads.
  auto named = QueryView(*storage_, policy).graph_quads(NamedGraphs{});
  ASSERT_TRUE(named);
  // 3 - 1 = 2: the :p quad of g1 and the :secret quad of g3.
  EXPECT_EQ(named->size(), all->size() - dflt->size());
  for (const store::EncodedQuad& quad : *named) EXPECT_TRUE(quad.graph_name.has_value());
}

TEST_F(QueryViewTest, StorageErrorsAreReportedNotSkipped) {
  // With no quad in it, this graph gives has_graph nothing to find before the scan fails.
  ASSERT_TRUE(storage_->create_graph(*storage_->intern(iri("empty_of_quads"))));
  testing::FailingScans failing(*storage_);
  const std::string text = "storage i/o failed: disk unplugged";
  // g3's only quad is hidden, so the graph list reads g3's scan to its failing end.
  CompiledPolicy hide_secret = *CompiledPolicy::compile(
      make_policy({predicate_rule("secret", Effect::Deny)}), failing, Principal{});
  QueryView listing(failing, hide_secret);
  auto graphs = listing.visible_named_graphs();
  ASSERT_FALSE(graphs);
  EXPECT_EQ(graphs.error().to_string(), text);

  // One policy hides a quad, the other is fail closed but refuses nothing. Under both, the
  // storage's own message has to come through, not an empty result or an access error.
  const Policy policies[] = {make_policy({predicate_rule("secret", Effect::Deny)}),
                             make_policy({predicate_rule("secret", Effect::Allow)}, {}, FAIL_CLOSED)};
  for (const Policy& p : policies) {
    CompiledPolicy policy = *CompiledPolicy::compile(p, failing, Principal{});
    QueryView view(failing, policy);
    EXPECT_EQ(view.graph_quads(AllGraphs{}).error().to_string(), text);
    // The id comes from storage_ but is used on the wrapper, which works because the wrapper
    // stands over that same store.
    EXPECT_EQ(view.has_graph(id("empty_of_quads")).error().to_string(), text);
    // The single line also shows that no rows read before the failure are reported beside the
    // error.
    EXPECT_EQ(testing::answer(failing, "SELECT * { ?s ?p ?o }", p),
              std::vector<std::string>{"error: " + text});
  }
}

}  // namespace
}  // namespace quarn::engine
