// MemoryStorage: quad counters, predicate statistics, named graphs, commit scopes and the
// fixed answers of the operations that have no meaning in memory.
#include <algorithm>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "printers.h"
#include "quad_test_support.h"
#include "rocks_storage_backends.h"
#include "store/memory/memory_storage.h"

namespace quarn::store {
namespace {

using core::TermId;

// Ids rise with the number, so P1 < P2 < P3 and G1 < G2; the expected lists below rely on that
// order.
const TermId S1 = iri(1), S2 = iri(2), P1 = iri(10), P2 = iri(11), P3 = iri(12), O1 = iri(20),
             O2 = iri(21), G1 = iri(30), G2 = iri(31);

// Leaving out g puts the quad in the default graph.
EncodedQuad quad(TermId s, TermId p, TermId o, std::optional<TermId> g = std::nullopt) {
  return {s, p, o, g};
}

// Everything a scope must restore: the quads, the graphs and the counters.
struct Snapshot {
  std::vector<EncodedQuad> quads;
  std::vector<TermId> graphs;
  std::vector<std::pair<TermId, std::uint64_t>> predicate_counts;
  std::uint64_t len;
  std::uint64_t generation;
  // Compares every field, so a scope that restores the quads but not a counter still shows up as
  // different.
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Quads and graphs sorted: inside a scope the persistent store lists the scope's own writes
// after the stored ones.
Snapshot snapshot(const Storage& storage) {
  Snapshot s{*collect_quads(storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                      GraphSelector::any())),
             *storage.named_graphs(), storage.predicate_counts(), storage.len(),
             storage.generation()};
  auto key = [](const EncodedQuad& q) {
    // has_value comes first so that a default-graph quad cannot tie with a named one whose graph
    // id equals TermId().
    return std::tuple(q.graph_name.has_value(), q.graph_name.value_or(TermId()), q.subject,
                      q.predicate, q.object);
  };
  std::sort(s.quads.begin(), s.quads.end(),
            [&](const EncodedQuad& a, const EncodedQuad& b) { return key(a) < key(b); });
  std::sort(s.graphs.begin(), s.graphs.end());
  return s;
}

// The contract tests run on every backend (rocks_storage_backends.h).
using StorageContract = StorageBackendTest;
INSTANTIATE_STORAGE_BACKENDS(StorageContract);

// GoogleTest finds this overload through the namespace of its argument and uses it to print both
// snapshots when an EXPECT_EQ on them fails.
void PrintTo(const Snapshot& s, std::ostream* out) {
  *out << "len " << s.len << ", generation " << s.generation << ", quads [";
  for (const auto& q : s.quads) *out << q.debug() << " ";
  *out << "], graphs [";
  for (TermId g : s.graphs) *out << g.debug() << " ";
  *out << "], counts [";
  for (const auto& [p, n] : s.predicate_counts) *out << p.debug() << ":" << n << " ";
  *out << "]";
}

TEST_P(StorageContract, CountersFollowQuadsActuallyAddedAndRemoved) {
  auto storage = make_storage();
  EXPECT_TRUE(storage->is_empty());
  // One row is one call on the same storage, with the answer and the counters expected after it.
  // The rows build on each other, so adding or moving one shifts the numbers of those that follow.
  struct Step {
    const char* name;
    std::function<StorageResult<bool>(Storage&)> op;
    bool answer;
    std::uint64_t len, generation, p1_count;
  };
  // Only calls that change something move the generation: three effective inserts bring len and
  // generation to 3, then two effective removals take len to 1 and generation to 5. P1 is counted
  // across graphs, so its count rises to 2 with the copy in G1 and falls to 0 only when both
  // copies are gone.
  const Step steps[] = {
      {"insert", [](Storage& s) { return s.insert(quad(S1, P1, O1)); }, true, 1, 1, 1},
      {"insert again", [](Storage& s) { return s.insert(quad(S1, P1, O1)); }, false, 1, 1, 1},
      {"same triple in a graph", [](Storage& s) { return s.insert(quad(S1, P1, O1, G1)); }, true,
       2, 2, 2},
      {"other predicate", [](Storage& s) { return s.insert(quad(S1, P2, O1)); }, true, 3, 3, 2},
      {"remove absent", [](Storage& s) { return s.remove(quad(S2, P1, O1)); }, false, 3, 3, 2},
      {"remove from the wrong graph", [](Storage& s) { return s.remove(quad(S1, P2, O1, G1)); },
       false, 3, 3, 2},
      {"remove named", [](Storage& s) { return s.remove(quad(S1, P1, O1, G1)); }, true, 2, 4, 1},
      {"remove default", [](Storage& s) { return s.remove(quad(S1, P1, O1)); }, true, 1, 5, 0},
      {"contains removed", [](Storage& s) { return s.contains(quad(S1, P1, O1)); }, false, 1, 5,
       0},
      {"contains stored", [](Storage& s) { return s.contains(quad(S1, P2, O1)); }, true, 1, 5, 0},
  };
  for (const Step& step : steps) {
    // Comparing whole results makes a storage error fail here with the step's name instead of
    // being dereferenced.
    EXPECT_EQ(step.op(*storage), StorageResult<bool>(step.answer)) << step.name;
    EXPECT_EQ(storage->len(), step.len) << step.name;
    EXPECT_EQ(storage->generation(), step.generation) << step.name;
    EXPECT_EQ(storage->predicate_count(P1), step.p1_count) << step.name;
  }
  // A predicate whose count reached zero is gone from the list.
  EXPECT_EQ(storage->predicate_counts(), (std::vector<std::pair<TermId, std::uint64_t>>{{P2, 1}}));
  EXPECT_FALSE(storage->is_empty());
}

TEST_P(StorageContract, PredicateCountsSortByCountThenId) {
  auto storage = make_storage();
  const std::pair<TermId, int> counts[] = {{P1, 5}, {P2, 7}, {P3, 5}};
  // Each i gives another subject, so no insert is a duplicate and every predicate ends at exactly
  // n. P1 and P3 tie at 5 and must follow P2 in id order.
  for (const auto& [p, n] : counts)
    for (int i = 0; i < n; ++i) ASSERT_TRUE(*storage->insert(quad(iri(100 + i), p, O1)));
  EXPECT_EQ(storage->predicate_counts(),
            (std::vector<std::pair<TermId, std::uint64_t>>{{P2, 7}, {P1, 5}, {P3, 5}}));
  EXPECT_TRUE(make_storage()->predicate_counts().empty());
}

TEST_P(StorageContract, NamedGraphsStayRegisteredUntilDropped) {
  auto storage = make_storage();
  // G2 is registered before G1, yet named_graphs must list G1 first further down.
  EXPECT_EQ(storage->create_graph(G2), StorageResult<bool>(true));
  EXPECT_EQ(storage->create_graph(G2), StorageResult<bool>(false));
  // The insert registers G1 by itself, and removing its only quad does not unregister it.
  ASSERT_TRUE(*storage->insert(quad(S1, P1, O1, G1)));
  ASSERT_TRUE(*storage->remove(quad(S1, P1, O1, G1)));
  EXPECT_EQ(storage->contains_graph(G1), StorageResult<bool>(true));
  EXPECT_EQ(*storage->named_graphs(), (std::vector<TermId>{G1, G2}));
  // An id stored as a subject is not thereby a graph.
  EXPECT_EQ(storage->contains_graph(S1), StorageResult<bool>(false));

  // Dropping a graph removes its quads and its registration, and nothing of other graphs.
  for (TermId o : {O1, O2, S2}) ASSERT_TRUE(*storage->insert(quad(S1, P1, o, G1)));
  ASSERT_TRUE(*storage->insert(quad(S1, P1, O1, G2)));
  ASSERT_TRUE(*storage->insert(quad(S1, P1, O1)));
  EXPECT_EQ(storage->len(), 5u);
  EXPECT_EQ(storage->drop_graph(G1), StorageResult<bool>(true));
  // G1 held three of the five quads. The copies of S1 P1 O1 in G2 and in the default graph stay,
  // and so does their share in the count of P1.
  EXPECT_EQ(storage->len(), 2u);
  EXPECT_EQ(storage->predicate_count(P1), 2u);
  EXPECT_EQ(*storage->named_graphs(), (std::vector<TermId>{G2}));
  // The first drop took the registration away, so a second one finds nothing and answers false.
  EXPECT_EQ(storage->drop_graph(G1), StorageResult<bool>(false));
  EXPECT_EQ(storage->contains(quad(S1, P1, O1, G2)), StorageResult<bool>(true));
  EXPECT_EQ(storage->contains(quad(S1, P1, O1)), StorageResult<bool>(true));
  // An empty registered graph drops like any other.
  EXPECT_EQ(storage->create_graph(G1), StorageResult<bool>(true));
  EXPECT_EQ(storage->drop_graph(G1), StorageResult<bool>(true));
  EXPECT_EQ(storage->len(), 2u);
}

// Scopes: abort restores exactly the state at begin; commit keeps the state at its call.
TEST_P(StorageContract, ScopesCommitOrRestoreEveryChange) {
  using Ops = std::function<void(Storage&)>;
  struct Case {
    const char* name;
    Ops ops;
  };
  // Each case starts from the three quads of prepare: S1 P1 O1 in the default graph and in G1, and
  // S1 P2 O2 in G1. The last is the sole quad of P2, so removing it also takes P2 out of the
  // counts, and an abort must bring that entry back.
  const Case cases[] = {
      {"insert into a new graph",
       [](Storage& s) { ASSERT_TRUE(*s.insert(quad(S2, P1, O1, G2))); }},
      {"insert into the default graph",
       [](Storage& s) { ASSERT_TRUE(*s.insert(quad(S2, P3, O2))); }},
      {"insert a stored quad", [](Storage& s) { ASSERT_FALSE(*s.insert(quad(S1, P1, O1))); }},
      {"drop a graph with quads", [](Storage& s) { ASSERT_TRUE(*s.drop_graph(G1)); }},
      {"remove and insert again",
       [](Storage& s) {
         // The quads end as they began, but the generation goes from 3 to 5, so an abort has to
         // restore it even though the set of quads is unchanged.
         ASSERT_TRUE(*s.remove(quad(S1, P1, O1)));
         ASSERT_TRUE(*s.insert(quad(S1, P1, O1)));
       }},
      {"remove the last quad of a predicate",
       [](Storage& s) { ASSERT_TRUE(*s.remove(quad(S1, P2, O2, G1))); }},
      {"create, fill and drop a graph",
       [](Storage& s) {
         // G2 comes and goes inside the scope, so undoing the steps must not leave it registered
         // or leave its quad behind.
         ASSERT_TRUE(*s.create_graph(G2));
         ASSERT_TRUE(*s.insert(quad(S1, P1, O1, G2)));
         ASSERT_TRUE(*s.drop_graph(G2));
       }},
      {"drop a graph, then write into it again",
       [](Storage& s) {
         // An abort must take the new quad out of G1 and return the two dropped ones, though the
         // graph was registered again in between.
         ASSERT_TRUE(*s.drop_graph(G1));
         ASSERT_TRUE(*s.insert(quad(S2, P2, O2, G1)));
         ASSERT_TRUE(*s.remove(quad(S1, P1, O1)));
       }},
      {"create a graph only", [](Storage& s) { ASSERT_TRUE(*s.create_graph(G2)); }},
      {"empty a graph by removals",
       [](Storage& s) {
         // G1 is still registered once empty, so the drop answers true; the create after it
         // answers true because the drop unregistered the graph.
         ASSERT_TRUE(*s.remove(quad(S1, P1, O1, G1)));
         ASSERT_TRUE(*s.remove(quad(S1, P2, O2, G1)));
         ASSERT_TRUE(*s.drop_graph(G1));
         ASSERT_TRUE(*s.create_graph(G1));
       }},
  };
  // Builds a fresh store for each run, so the aborted and the committed store start equal. EXPECT
  // is used because the lambda returns a value, which ASSERT does not allow.
  auto prepare = [this] {
    auto s = make_storage();
    EXPECT_TRUE(*s->insert(quad(S1, P1, O1)));
    EXPECT_TRUE(*s->insert(quad(S1, P1, O1, G1)));
    EXPECT_TRUE(*s->insert(quad(S1, P2, O2, G1)));
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto aborted = prepare();
    Snapshot before = snapshot(*aborted);
    ASSERT_TRUE(aborted->begin_scope().has_value());
    c.ops(*aborted);
    aborted->abort_scope();
    EXPECT_FALSE(aborted->scope_open());
    EXPECT_EQ(snapshot(*aborted), before);

    auto committed = prepare();
    ASSERT_TRUE(committed->begin_scope().has_value());
    c.ops(*committed);
    // Taken while the scope is open: commit must keep just what reads inside the scope saw.
    Snapshot after = snapshot(*committed);
    ASSERT_TRUE(committed->commit_scope().has_value());
    EXPECT_FALSE(committed->scope_open());
    EXPECT_EQ(snapshot(*committed), after);
    // A committed scope leaves nothing that a later abort could replay.
    committed->abort_scope();
    EXPECT_EQ(snapshot(*committed), after);
  }
}

TEST_P(StorageContract, ScopeMisuseIsRefusedAndChangesNothing) {
  auto storage = make_storage();
  // Unlike abort, which is silent without a scope, commit reports an error.
  auto commit = storage->commit_scope();
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().to_string(), "corrupt store: no commit scope is open");
  storage->abort_scope();  // no scope: nothing happens
  EXPECT_FALSE(storage->scope_open());

  ASSERT_TRUE(storage->begin_scope().has_value());
  ASSERT_TRUE(*storage->insert(quad(S1, P1, O1)));
  auto nested = storage->begin_scope();
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error(), StorageError::corruption("a commit scope is already open; nesting "
                                                     "them would read as two commits and be one"));
  EXPECT_EQ(nested.error().to_string(),
            "corrupt store: a commit scope is already open; nesting them would read as two "
            "commits and be one");
  // The first scope is still open with its log: an abort still undoes its insert.
  EXPECT_TRUE(storage->scope_open());
  // Had the refused begin set a new starting point, the insert and generation 1 would survive this
  // abort.
  storage->abort_scope();
  EXPECT_EQ(storage->len(), 0u);
  EXPECT_EQ(storage->generation(), 0u);
}

// Terms of every dictionary kind, `count` of each, named after `tag`: the typed literals each
// with a datatype of their own, the triple terms with a literal of their own.
std::vector<rdf::Term> terms_of_every_kind(std::string_view tag, int count) {
  std::vector<rdf::Term> terms;
  // Six terms a round, so a count of 200 gives 1200 terms and 2000 gives 12000. The test below
  // relies on the order: index 0 is an IRI and index 2 a plain literal.
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string(tag) + std::to_string(i);
    // Used again as subject and predicate of the triple term below; the triple's object is a
    // literal found nowhere else in the list.
    const rdf::Term iri = rdf::Term::iri("http://example.org/" + name);
    terms.push_back(iri);
    terms.push_back(rdf::Term::blank_node(name));
    terms.push_back(rdf::Term::literal("a literal named " + name));
    terms.push_back(rdf::Term::typed_literal("typed " + name, "http://example.org/dt/" + name));
    terms.push_back(rdf::Term::lang_literal("tagged " + name, "en"));
    terms.push_back(rdf::Term::triple(iri, iri, rdf::Term::literal("the object of " + name)));
  }
  return terms;
}

// An abort forgets the scope's terms: the dictionary is as at the begin, every earlier term
// keeps its id, and the next terms take the ids the scope's had. The scope's terms outnumber
// the earlier ones, so the dictionary grows its tables inside the scope.
TEST_P(StorageContract, AnAbortedScopeForgetsTheTermsItInterned) {
  auto storage = make_storage();
  const std::vector<rdf::Term> earlier = terms_of_every_kind("earlier", 200);
  std::vector<TermId> earlier_ids;
  for (const rdf::Term& term : earlier) earlier_ids.push_back(*storage->intern(term));
  ASSERT_TRUE(*storage->insert(quad(earlier_ids[0], earlier_ids[0], earlier_ids[2])));
  // Read before any scope opens, so that the abort can be checked in total and, with kind_counts,
  // for each kind.
  const std::uint64_t count = storage->term_count();
  const core::TermKind kinds[] = {core::TermKind::Iri, core::TermKind::BlankNode,
                                  core::TermKind::Literal, core::TermKind::TripleTerm};
  std::vector<std::uint64_t> kind_counts;
  for (core::TermKind kind : kinds) kind_counts.push_back(storage->kind_count(kind));

  const std::vector<rdf::Term> scoped = terms_of_every_kind("scoped", 2000);
  std::vector<TermId> scoped_ids;
  std::uint64_t count_in_scope = 0;
  // The aborted pass comes first. The committed pass then interns the same terms in the same order
  // and must get the same ids, which shows that the abort gave them back.
  for (bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "aborted" : "committed");
    ASSERT_TRUE(storage->begin_scope().has_value());
    std::vector<TermId> ids;
    for (const rdf::Term& term : scoped) ids.push_back(*storage->intern(term));
    // Uses scoped ids as subject, object and graph, so the abort has a quad and a graph to take
    // back along with the terms.
    ASSERT_TRUE(*storage->insert(quad(ids[0], earlier_ids[0], ids[2], ids[0])));
    if (abort) {
      // Must be read before the abort; the committed pass has to reach the same total.
      count_in_scope = storage->term_count();
      storage->abort_scope();
      scoped_ids = ids;
      EXPECT_EQ(storage->term_count(), count);
      for (std::size_t k = 0; k < std::size(kinds); ++k) {
        EXPECT_EQ(storage->kind_count(kinds[k]), kind_counts[k]);
      }
      // Checks both directions, term to id and id to term, since each could go wrong alone.
      for (std::size_t i = 0; i < earlier.size(); ++i) {
        ASSERT_EQ(storage->lookup(earlier[i]), StorageResult<std::optional<TermId>>(earlier_ids[i]));
        ASSERT_EQ(storage->decode(earlier_ids[i]), StorageResult<std::optional<rdf::Term>>(earlier[i]));
      }
      // A forgotten term answers with an empty optional, not with an error.
      for (std::size_t i = 0; i < scoped.size(); ++i) {
        ASSERT_EQ(storage->lookup(scoped[i]), StorageResult<std::optional<TermId>>(std::nullopt));
        ASSERT_EQ(storage->decode(ids[i]), StorageResult<std::optional<rdf::Term>>(std::nullopt));
      }
    } else {
      ASSERT_TRUE(storage->commit_scope().has_value());
      EXPECT_EQ(ids, scoped_ids);
      EXPECT_EQ(storage->term_count(), count_in_scope);
      for (std::size_t i = 0; i < scoped.size(); ++i) {
        ASSERT_EQ(storage->decode(ids[i]), StorageResult<std::optional<rdf::Term>>(scoped[i]));
      }
    }
  }
  // The quad stored before the scopes and the committed one; the aborted pass leaves none.
  EXPECT_EQ(storage->len(), 2u);
}

TEST(MemoryStorage, StatisticsOutliveAnAbortedScope) {
  auto storage = MemoryStorage::create();
  ASSERT_TRUE(storage->set_statistics("before").has_value());
  ASSERT_TRUE(storage->begin_scope().has_value());
  // The length 8 is given because the text has a NUL after two characters, where a plain C string
  // would end. The value must come back whole.
  ASSERT_TRUE(storage->set_statistics(std::string("in\0scope", 8)).has_value());
  storage->abort_scope();
  // The value set inside the scope remains: statistics are not among the things an abort undoes.
  EXPECT_EQ(*storage->statistics(), std::optional<std::string>(std::string("in\0scope", 8)));
}

// Runs of thousands of inserts in a scope whose queues moved (a removal read them in between),
// each run with the creation of graphs among its inserts: the abort takes the runs back at
// once, and the store is as before in every order (by predicate and by object too), with its
// counts, graphs and generation.
TEST(MemoryStorage, AnAbortedScopeTakesBackLongRunsOfInsertsWhole) {
  struct Case {
    const char* name;
    std::function<std::optional<TermId>(std::uint64_t)> graph_of;  // of the i-th insert
  } cases[] = {
      {"default graph", [](std::uint64_t) { return std::optional<TermId>(); }},
      {"a graph the scope creates", [](std::uint64_t) { return std::optional(iri(900)); }},
      {"graphs created all along the run", [](std::uint64_t i) { return std::optional(iri(1000 + i % 50)); }},
      {"a stored graph", [](std::uint64_t) { return std::optional(G1); }},
  };
  // Reads the quads in the order the scans give them, which snapshot hides by sorting: one list
  // for each predicate from 500 to 504, and one over an object range wide enough for every object
  // that numbered makes (100'000 to 165'536).
  auto orders = [](const Storage& s) {
    std::vector<std::vector<EncodedQuad>> lists;
    for (std::uint64_t p = 0; p < 5; ++p) {
      lists.push_back(drain(s.quads_for_pattern(std::nullopt, iri(500 + p), std::nullopt,
                                                GraphSelector::any())));
    }
    lists.push_back(drain(s.quads_in_object_range(std::nullopt, std::nullopt, iri(0), iri(1'000'000),
                                                  GraphSelector::any())));
    return lists;
  };
  // Gives each number used here its own quad: 65'537 is prime, so the objects do not repeat for
  // numbers below it, and they jump about rather than rise. Three successive numbers share a
  // subject. For 9: subject 10'003, predicate 504, object 100'000 + 71'271 % 65'537 = 105'734.
  auto numbered = [](std::uint64_t i, std::optional<TermId> g) {
    return quad(iri(10'000 + i / 3), iri(500 + i % 5), iri(100'000 + (i * 7919) % 65'537), g);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto storage = MemoryStorage::create();
    // Stores even numbers only, 0 to 5998, each in the default graph and in G1: 6000 quads. The
    // scope inserts odd numbers, so none of its first inserts meets a stored quad.
    for (std::uint64_t i = 0; i < 3'000; ++i) {
      ASSERT_TRUE(*storage->insert(numbered(2 * i, std::nullopt)));
      ASSERT_TRUE(*storage->insert(numbered(2 * i, G1)));
    }
    Snapshot before = snapshot(*storage);
    auto before_orders = orders(*storage);
    ASSERT_TRUE(storage->begin_scope().has_value());
    for (std::uint64_t i = 0; i < 5'000; ++i) {
      ASSERT_TRUE(*storage->insert(numbered(2 * i + 1, c.graph_of(i))));
      // The repeat must answer false and leave nothing extra for the abort to undo.
      EXPECT_FALSE(*storage->insert(numbered(2 * i + 1, c.graph_of(i))));
      // Number 4 is a stored quad (2 * 2). Its removal splits the run into 2001 inserts before it
      // and 2999 after, and gives the abort a quad to put back between the two.
      if (i == 2'000) {
        ASSERT_TRUE(*storage->remove(numbered(4, std::nullopt)));
      }
    }
    storage->abort_scope();
    EXPECT_EQ(snapshot(*storage), before);
    EXPECT_EQ(orders(*storage), before_orders);
  }
}

TEST(MemoryStorage, MaintenanceOperationsHaveFixedAnswers) {
  auto storage = MemoryStorage::create();
  EXPECT_EQ(*storage->statistics(), std::nullopt);
  // Flush and the bulk calls succeed here; the checkpoint is refused, with a kind that callers can
  // tell from corruption.
  EXPECT_TRUE(storage->flush().has_value());
  EXPECT_TRUE(storage->begin_bulk().has_value());
  EXPECT_TRUE(storage->end_bulk().has_value());
  auto checkpoint = storage->checkpoint("/tmp/anywhere");
  ASSERT_FALSE(checkpoint.has_value());
  EXPECT_EQ(checkpoint.error().kind(), StorageError::Kind::Unsupported);
  EXPECT_EQ(checkpoint.error().to_string(), "this storage backend cannot take a checkpoint");
}

TEST(MemoryStorage, DebugForms) {
  // The top four bits select the printed kind and the low 60 bits are the number: the object
  // leaves 0x0800000000000005, which is 576460752303423493.
  EXPECT_EQ(quad(TermId(3), TermId(0x3000000000000000), TermId(0x4800000000000005)).debug(),
            "EncodedQuad { subject: Iri#3, predicate: Vocab#0, object: "
            "Integer#576460752303423493, graph_name: None }");
  // The debug form escapes the quotes inside the message, and the C++ literal escapes those
  // backslashes once more.
  EXPECT_EQ(StorageError::io("disk \"full\"").debug(), "Io(\"disk \\\"full\\\"\")");
  // An unsupported error prints its bare message, without a prefix such as the "corrupt store: "
  // of a corruption.
  EXPECT_EQ(StorageError::unsupported("no").to_string(), "no");

  auto storage = MemoryStorage::create();
  // Gives the dictionary one entry, which takes index 0 and is the Iri#0 of the quad below. P1 and
  // G1 are not interned: insert accepts ids that have no dictionary entry.
  ASSERT_TRUE(storage->intern(rdf::Term::iri("http://example.org/s")).has_value());
  ASSERT_TRUE(storage->begin_scope().has_value());
  ASSERT_TRUE(*storage->insert(quad(TermId(0), P1, TermId(0), G1)));
  std::ostringstream out;
  storage->debug_print(out);
  // The quad is in a named graph, so the three indexes starting with d stay empty and the other
  // six hold it, each in its own column order. The undo list has the graph's creation ahead of the
  // insert that caused it, and generation 1 against generation_at_begin 0 shows the scope's one
  // counted change.
  EXPECT_EQ(out.str(),
            "MemoryStorage { dictionary: Dictionary { iris: [\"http://example.org/s\"], "
            "iri_index: {\"http://example.org/s\": 0}, blank_nodes: [], blank_node_index: {}, "
            "literals: [], literal_index: {}, triple_terms: [], triple_term_index: {} }, "
            "index: QuadIndex { dspo: {}, dpos: {}, dosp: {}, "
            "spog: {(Iri#0, Iri#10, Iri#0, Iri#30)}, posg: {(Iri#10, Iri#0, Iri#0, Iri#30)}, "
            "ospg: {(Iri#0, Iri#0, Iri#10, Iri#30)}, gspo: {(Iri#30, Iri#0, Iri#10, Iri#0)}, "
            "gpos: {(Iri#30, Iri#10, Iri#0, Iri#0)}, gosp: {(Iri#30, Iri#0, Iri#0, Iri#10)}, "
            "graphs: {Iri#30} }, predicate_counts: {Iri#10: 1}, "
            "undo: Some([GraphCreated(Iri#30), Inserted(EncodedQuad { subject: Iri#0, "
            "predicate: Iri#10, object: Iri#0, graph_name: Some(Iri#30) })]), "
            "generation: 1, generation_at_begin: 0, statistics: None }");
}

}  // namespace
}  // namespace quarn::store
