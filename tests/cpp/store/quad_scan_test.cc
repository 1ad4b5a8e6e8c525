// Pattern scans and object-range scans of every backend: every combination of bound
// positions under every graph selector yields exactly the matching quads, in the order of
// the index that serves the pattern, also when scans of one index are open side by side or
// follow writes.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printers.h"
#include "quad_test_support.h"
#include "rocks_storage_backends.h"
#include "store/memory/memory_storage.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;
using Opt = std::optional<TermId>;

// Adding v to a fixed base keeps the ids of non-negative integers in numeric order, which the
// range tests rely on: integer(1) to integer(3) are three neighbouring ids. A negative v would
// wrap to just below the base.
TermId integer(std::int64_t v) {
  return TermId(0x4800000000000000ull + static_cast<std::uint64_t>(v));
}

const TermId A = iri(1), B = iri(2), Z = TermId(0);  // Z: the smallest id
const TermId P = TermId(0x3000000000000000), Q = iri(5);
// No id follows this one, so a scan bound to it cannot end at "the id plus one": that sum wraps to
// 0.
const TermId M = TermId(std::numeric_limits<std::uint64_t>::max());  // the largest id
// G must have a smaller id than H, since the lists written out by hand below put G first.
const TermId G = iri(7), H = TermId::make(TermKind::BlankNode, 1);
const TermId ABSENT = iri(99);

// Six quads lie in the default graph, three in G and three in H, and the triple A, P, integer(1)
// is in all three. The quads must be distinct, because fixture_storage expects each insert to
// report a new quad. They are not listed in any index order, so insertion order cannot pass for a
// sorted result.
const std::vector<EncodedQuad> FIXTURE = {
    {A, P, integer(1), std::nullopt}, {A, Q, integer(2), std::nullopt},
    {B, P, integer(1), std::nullopt}, {B, P, integer(3), std::nullopt},
    {Z, P, M, std::nullopt},          {A, P, M, std::nullopt},
    {A, P, integer(1), G},            {B, Q, integer(2), G},
    {Z, Q, integer(0), G},            {A, P, integer(1), H},
    {A, P, integer(3), H},            {B, P, M, H},
};

// Runs on every backend (rocks_storage_backends.h).
class QuadScan : public StorageBackendTest {
 protected:
  std::unique_ptr<Storage> fixture_storage() {
    auto storage = make_storage();
    for (const EncodedQuad& q : FIXTURE) EXPECT_EQ(storage->insert(q), StorageResult<bool>(true));
    return storage;
  }
};
INSTANTIATE_STORAGE_BACKENDS(QuadScan);

// The tuple of a quad in the element order that an index name spells ("gpos", "dosp", ...).
std::vector<std::uint64_t> order_key(const std::string& index, const EncodedQuad& q) {
  // Vectors compare element by element, so the letters of the name give the sort priority. For
  // "gpos" the quad A, P, integer(1), G becomes the ids of G, P, integer(1), A; for "dspo" the key
  // has three elements, as the d adds none.
  std::vector<std::uint64_t> key;
  for (char c : index) {
    switch (c) {
      case 's': key.push_back(q.subject.raw()); break;
      case 'p': key.push_back(q.predicate.raw()); break;
      case 'o': key.push_back(q.object.raw()); break;
      // The 0 for a missing graph decides no order here: names with a g are used only for
      // selections of named graphs.
      case 'g': key.push_back(q.graph_name ? q.graph_name->raw() : 0); break;
      default: break;  // the leading 'd' of a default-graph index
    }
  }
  return key;
}

// The fixture quads passing `keep` in the graphs of `graphs`, in the order of `index`.
template <class Keep>
std::vector<EncodedQuad> expected(const std::string& index, GraphSelector graphs, Keep keep) {
  std::vector<EncodedQuad> out;
  for (const EncodedQuad& q : FIXTURE) {
    // The last branch takes the selector for a single named graph, so Any must not be passed in;
    // expected_for splits it into two calls first.
    bool in_graphs = graphs.kind == GraphSelector::Kind::DefaultGraph ? !q.graph_name
                     : graphs.kind == GraphSelector::Kind::AllNamed
                         ? q.graph_name.has_value()
                         : q.graph_name == graphs.graph;
    if (in_graphs && keep(q)) out.push_back(q);
  }
  std::stable_sort(out.begin(), out.end(), [&](const EncodedQuad& a, const EncodedQuad& b) {
    return order_key(index, a) < order_key(index, b);
  });
  return out;
}

// The selectors to try, with the index order that serves a pattern led by `lead` under each.
struct SelectorCase {
  const char* name;
  GraphSelector graphs;
};
// The absent graph must give an empty list for every pattern, not an error.
const SelectorCase SELECTORS[] = {
    {"DefaultGraph", GraphSelector::default_graph()},
    {"Named(G)", GraphSelector::named(G)},
    {"Named(H)", GraphSelector::named(H)},
    {"Named(absent)", GraphSelector::named(ABSENT)},
    {"AllNamed", GraphSelector::all_named()},
    {"Any", GraphSelector::any()},
};

template <class Keep>
std::vector<EncodedQuad> expected_for(const std::string& lead, GraphSelector graphs, Keep keep) {
  // The place of the graph in the key depends on the selector. With lead "pos", one named graph is
  // read in gpos order, while all named graphs are read in posg order, where the graph only
  // separates equal triples.
  switch (graphs.kind) {
    case GraphSelector::Kind::DefaultGraph: return expected("d" + lead, graphs, keep);
    case GraphSelector::Kind::Named: return expected("g" + lead, graphs, keep);
    case GraphSelector::Kind::AllNamed: return expected(lead + "g", graphs, keep);
    case GraphSelector::Kind::Any: break;
  }
  // Any is two sorted lists end to end, not one merged list. With nothing bound, the default
  // graph's quads run from subject Z to B, and then the named ones start again at Z.
  auto out = expected("d" + lead, GraphSelector::default_graph(), keep);
  auto named = expected(lead + "g", GraphSelector::all_named(), keep);
  out.insert(out.end(), named.begin(), named.end());
  return out;
}

TEST_P(QuadScan, EveryPatternUnderEverySelector) {
  auto storage = fixture_storage();
  struct Pattern {
    const char* bound;
    const char* lead;  // the order of the index that serves the pattern
  };
  // Each lead puts the bound positions first, so the matches form one unbroken stretch of the
  // index: s and o bound need osp, because in spo the free predicate would stand between them.
  const Pattern patterns[] = {{"", "spo"},   {"s", "spo"},  {"p", "pos"},  {"o", "osp"},
                              {"sp", "spo"}, {"po", "pos"}, {"so", "osp"}, {"spo", "spo"}};
  // Bindings taken from every fixture quad, and one binding of ids that are stored nowhere.
  std::vector<EncodedQuad> bindings = FIXTURE;
  // With the twelve fixture quads this makes 13 bindings, times 8 patterns and 6 selectors: 624
  // scans on each backend.
  bindings.push_back({ABSENT, ABSENT, ABSENT, std::nullopt});
  for (const Pattern& pattern : patterns) {
    std::string bound = pattern.bound;
    for (const EncodedQuad& b : bindings) {
      // Only the triple of the binding is used, never its graph. A quad taken from G is therefore
      // also sought in H and in the default graph, which adds cases with few matches or none.
      Opt s = bound.find('s') != std::string::npos ? Opt(b.subject) : std::nullopt;
      Opt p = bound.find('p') != std::string::npos ? Opt(b.predicate) : std::nullopt;
      Opt o = bound.find('o') != std::string::npos ? Opt(b.object) : std::nullopt;
      auto keep = [&](const EncodedQuad& q) {
        return (!s || q.subject == *s) && (!p || q.predicate == *p) && (!o || q.object == *o);
      };
      for (const SelectorCase& sel : SELECTORS) {
        EXPECT_EQ(drain(storage->quads_for_pattern(s, p, o, sel.graphs)),
                  expected_for(pattern.lead, sel.graphs, keep))
            << "bound " << bound << " from " << b.debug() << " in " << sel.name;
      }
    }
  }
}

// The lists are written out by hand rather than computed, so a mistake in order_key or
// expected_for cannot hide behind an equal mistake in the storage.
TEST_P(QuadScan, ResultOrderFollowsTheChosenIndex) {
  auto storage = fixture_storage();
  struct Case {
    const char* name;
    Opt s, p, o;
    GraphSelector graphs;
    std::vector<EncodedQuad> quads;
  };
  // A quad written with three ids is in the default graph. In the first case the objects run 1, 1,
  // 3, M, M, and the subject only breaks ties: A before B at 1, Z before A at M.
  const Case cases[] = {
      {"default graph by predicate: object, then subject", std::nullopt, P, std::nullopt,
       GraphSelector::default_graph(),
       {{A, P, integer(1)}, {B, P, integer(1)}, {B, P, integer(3)}, {Z, P, M}, {A, P, M}}},
      {"a triple in three graphs: default first, then graphs ascending", A, P, integer(1),
       GraphSelector::any(),
       {{A, P, integer(1)}, {A, P, integer(1), G}, {A, P, integer(1), H}}},
      {"named graph, nothing bound: subject, predicate, object", std::nullopt, std::nullopt,
       std::nullopt, GraphSelector::named(H),
       {{A, P, integer(1), H}, {A, P, integer(3), H}, {B, P, M, H}}},
      {"the largest id bound as object", std::nullopt, std::nullopt, M,
       GraphSelector::all_named(), {{B, P, M, H}}},
      {"the smallest id bound as subject", Z, std::nullopt, std::nullopt, GraphSelector::any(),
       {{Z, P, M}, {Z, Q, integer(0), G}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drain(storage->quads_for_pattern(c.s, c.p, c.o, c.graphs)), c.quads) << c.name;
  }
}

TEST_P(QuadScan, ObjectRanges) {
  auto storage = fixture_storage();
  struct Case {
    const char* name;
    Opt s, p;
    TermId lo, hi;
  };
  // Both bounds are inclusive, so equal bounds select one id, and M as upper bound must still
  // return quads whose object is M. Reversed bounds give an empty scan, not an error.
  const Case cases[] = {
      {"integers 1 to 3", std::nullopt, std::nullopt, integer(1), integer(3)},
      {"integers 1 to 3 with a predicate", std::nullopt, P, integer(1), integer(3)},
      {"integers 1 to 3 with a subject", B, std::nullopt, integer(1), integer(3)},
      {"subject and predicate", A, P, integer(0), M},
      {"one id", std::nullopt, std::nullopt, integer(1), integer(1)},
      {"one id with a predicate", std::nullopt, Q, integer(2), integer(2)},
      {"every id", std::nullopt, std::nullopt, Z, M},
      {"only the largest id", std::nullopt, std::nullopt, M, M},
      {"an empty stretch of values", std::nullopt, std::nullopt, integer(4), integer(100)},
      {"bounds reversed", std::nullopt, std::nullopt, integer(3), integer(1)},
      {"bounds reversed with predicate and subject", A, P, M, Z},
  };
  for (const Case& c : cases) {
    auto keep = [&](const EncodedQuad& q) {
      return c.lo <= c.hi && q.object >= c.lo && q.object <= c.hi &&
             (!c.p || q.predicate == *c.p) && (!c.s || q.subject == *c.s);
    };
    for (const SelectorCase& sel : SELECTORS) {
      // A bound predicate leads the index and the object range follows it directly; without one
      // the object leads. A bound subject comes after the object in both orders, so it only drops
      // quads within the range and does not change the order.
      EXPECT_EQ(drain(storage->quads_in_object_range(c.s, c.p, c.lo, c.hi, sel.graphs)),
                expected_for(c.p ? "pos" : "osp", sel.graphs, keep))
          << c.name << " in " << sel.name;
    }
  }
  // Anchor the order: object ascending, then subject, then predicate, then graph.
  EXPECT_EQ(drain(storage->quads_in_object_range(std::nullopt, std::nullopt, integer(1),
                                                 integer(3), GraphSelector::all_named())),
            (std::vector<EncodedQuad>{{A, P, integer(1), G},
                                      {A, P, integer(1), H},
                                      {B, Q, integer(2), G},
                                      {A, P, integer(3), H}}));
}

// Scans reuse the iterators of earlier scans of the same index: scans open side by side keep
// their own ranges, and a scan begun after a write sees it.
TEST_P(QuadScan, InterleavedScansAndScansAfterWrites) {
  auto storage = fixture_storage();
  auto of_subject = [&](TermId s) {
    return expected("dspo", GraphSelector::default_graph(),
                    [&](const EncodedQuad& q) { return q.subject == s; });
  };
  auto by_subject = [&](TermId s) {
    return storage->quads_for_pattern(s, std::nullopt, std::nullopt, GraphSelector::default_graph());
  };
  // Three levels of one index open at once, as a nested join holds them.
  QuadIter outer = by_subject(A);
  // The default graph holds three quads with subject A, so the loop body runs three times, each
  // time while the outer scan is part-way through its range.
  std::vector<EncodedQuad> seen;
  while (auto item = outer->next()) {
    ASSERT_TRUE(item->has_value());
    seen.push_back(**item);
    EXPECT_EQ(drain(by_subject(B)), of_subject(B));
    // The middle scan is opened first but drained last, after a complete scan of A has run. If the
    // two shared a position, the middle scan would lose its place. The scan of A also covers the
    // very range the outer scan is still reading.
    QuadIter middle = by_subject(Z);
    EXPECT_EQ(drain(by_subject(A)), of_subject(A));
    EXPECT_EQ(drain(std::move(middle)), of_subject(Z));
  }
  EXPECT_EQ(seen, of_subject(A));

  // Writes between scans of the same ranges, each read back by a fresh scan.
  const EncodedQuad added{A, Q, integer(9), std::nullopt};
  // No fixture quad has integer(9) as object, so a scan for Q and integer(9) can find only these
  // two quads.
  const EncodedQuad added_named{B, Q, integer(9), G};
  struct Step {
    const char* name;
    bool insert;
    EncodedQuad quad;
  };
  // The removals follow the order of the inserts, so each quad is also seen without the other.
  // After the four steps a scan for Q and integer(9) in any graph finds 1, 2, 1 and 0 quads.
  const Step steps[] = {{"insert default", true, added},
                        {"insert named", true, added_named},
                        {"remove default", false, added},
                        {"remove named", false, added_named}};
  // This copy models what the storage should hold and must change with each write, since the
  // expected counts are taken from it.
  std::vector<EncodedQuad> stored = FIXTURE;
  for (const Step& step : steps) {
    // Reading before the write matters: it puts the scans of these ranges to use, so that one
    // which kept an old view would show it after the write. The count for subject A is 3 before
    // the first step, 4 before the second and third, and 3 again before the last.
    EXPECT_EQ(drain(by_subject(A)).size(),
              static_cast<std::size_t>(std::count_if(stored.begin(), stored.end(), [](const EncodedQuad& q) {
                return q.subject == A && !q.graph_name;
              })));
    EXPECT_EQ(drain(storage->quads_for_pattern(std::nullopt, Q, integer(9), GraphSelector::any())).size(),
              static_cast<std::size_t>(std::count(stored.begin(), stored.end(), added) +
                                       std::count(stored.begin(), stored.end(), added_named)));
    // True means the write changed something: an insert found the quad missing, a removal found it
    // present.
    EXPECT_EQ(step.insert ? storage->insert(step.quad) : storage->remove(step.quad),
              StorageResult<bool>(true))
        << step.name;
    if (step.insert) {
      stored.push_back(step.quad);
    } else {
      std::erase(stored, step.quad);
    }
    auto in = [&](const EncodedQuad& q) { return std::count(stored.begin(), stored.end(), q) == 1; };
    // With the triple and the graph all bound, the scan can yield one quad at most: the inserted
    // one, or nothing after its removal.
    EXPECT_EQ(drain(storage->quads_for_pattern(step.quad.subject, Q, integer(9),
                                               step.quad.graph_name ? GraphSelector::named(*step.quad.graph_name)
                                                                    : GraphSelector::default_graph())),
              in(step.quad) ? std::vector<EncodedQuad>{step.quad} : std::vector<EncodedQuad>{})
        << step.name;
    // The same quads are read once more as a range of a single id. The sum of the two flags is 2
    // only after the second step, when both quads are stored.
    EXPECT_EQ(drain(storage->quads_in_object_range(std::nullopt, Q, integer(9), integer(9),
                                                   GraphSelector::any())).size(),
              static_cast<std::size_t>(in(added) + in(added_named)))
        << step.name;
  }
}

}  // namespace
}  // namespace quarn::store
