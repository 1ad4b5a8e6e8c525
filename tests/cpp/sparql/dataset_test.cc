// The in-memory dataset and the dataset scoped by FROM / FROM NAMED.
#include "eval_fixture.h"
#include "sparql/eval/scoped_dataset.h"

namespace quarn::sparql {
namespace {

using testing::iri;

// Leaves predicate and object open and drains the iterator. The outer optional from next() ends
// the loop when empty; the inner one holds either a quad or an error, hence the double
// dereference.
std::vector<EncodedQuad> scan(Dataset& d, std::optional<Id> s, GraphSelector g) {
  std::vector<EncodedQuad> out;
  auto it = d.quads_for_pattern(s, std::nullopt, std::nullopt, g);
  while (auto item = it->next()) {
    EXPECT_TRUE(item->has_value());
    out.push_back(**item);
  }
  return out;
}

// The default graph and g2 both hold (a p b), while g1 holds (a p c), so a scan that mixes up
// graphs gives a different count or graph name.
class DatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.add(rdf::Quad{iri("a"), iri("p"), iri("b"), {}});
    data.add(rdf::Quad{iri("a"), iri("p"), iri("b"), {}});  // kept once
    data.add(rdf::Quad{iri("a"), iri("p"), iri("c"), iri("g1")});
    data.add(rdf::Quad{iri("a"), iri("p"), iri("b"), iri("g2")});
    a = *data.internalize(iri("a"));
    g1 = *data.internalize(iri("g1"));
    g2 = *data.internalize(iri("g2"));
  }
  MemoryDataset data;
  Id a = UNBOUND, g1 = UNBOUND, g2 = UNBOUND;
};

TEST_F(DatasetTest, GraphSelectorsChooseTheGraphsScanned) {
  EXPECT_EQ(scan(data, a, GraphSelector::default_graph()).size(), 1u);
  EXPECT_EQ(scan(data, a, GraphSelector::named(g1)).size(), 1u);
  auto any = scan(data, a, GraphSelector::any_named());
  ASSERT_EQ(any.size(), 2u);  // never the default graph
  for (const EncodedQuad& q : any) EXPECT_TRUE(q.graph_name.has_value());
  // The vector comparison also fixes the order, here that in which the graphs were first added.
  EXPECT_EQ(*data.named_graphs(), (std::vector<Id>{g1, g2}));
  EXPECT_TRUE(*data.contains_graph(g1));
  // Having an id is not enough: a is a stored term but names no graph.
  EXPECT_FALSE(*data.contains_graph(a));
}

TEST_F(DatasetTest, TermsRoundTripAndUnknownTermsMatchNothing) {
  EXPECT_EQ(*data.internalize(iri("a")), a);
  EXPECT_EQ(*data.externalize(a), iri("a"));
  // A term found in no quad still gets an id, the same one on each call, so a scan for it comes
  // back empty instead of failing.
  Id unknown = *data.internalize(iri("never-stored"));
  EXPECT_EQ(*data.internalize(iri("never-stored")), unknown);
  EXPECT_TRUE(scan(data, unknown, GraphSelector::default_graph()).empty());
  EXPECT_FALSE(data.externalize(UNBOUND - 1).has_value());
}

TEST_F(DatasetTest, FromGraphsMergeIntoTheDefaultGraph) {
  // g1 and g2 both name (a p ?): the merge holds (a p b) once and (a p c).
  ScopedDataset scoped(data, {g1, g2}, {});
  auto quads = scan(scoped, a, GraphSelector::default_graph());
  EXPECT_EQ(quads.size(), 2u);
  // Merged quads lose the name of the graph they came from.
  for (const EncodedQuad& q : quads) EXPECT_FALSE(q.graph_name.has_value());
  EXPECT_TRUE(scan(scoped, a, GraphSelector::any_named()).empty());
  EXPECT_TRUE(scoped.named_graphs()->empty());
}

TEST_F(DatasetTest, FromNamedAloneLeavesTheDefaultGraphEmpty) {
  // The first list feeds the default graph, the second the named ones. With the first empty, the
  // (a p b) in the default graph of data stays hidden.
  ScopedDataset scoped(data, {}, {g2});
  EXPECT_TRUE(scan(scoped, a, GraphSelector::default_graph()).empty());
  EXPECT_EQ(scan(scoped, a, GraphSelector::any_named()).size(), 1u);
  EXPECT_TRUE(scan(scoped, a, GraphSelector::named(g1)).empty());  // not listed
  EXPECT_FALSE(*scoped.contains_graph(g1));
  EXPECT_TRUE(*scoped.contains_graph(g2));
}

}  // namespace
}  // namespace quarn::sparql
