// The engine model as the SPARQL evaluator's dataset: graph choice, match order, query-local
// terms and the round trip of model blank nodes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model_builder.h"
#include "rdf/ntriples.h"
#include "shacl/adapted/sparql_dataset.h"
#include "sparql/optimizer/join_order.h"

namespace quarn::shacl::adapted {
namespace {

using testing::ex;
using testing::lit;
using Id = sparql::Id;

class EngineDatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.add_data(ex("s"), ex("q"), ex("o2"));
    b.add_data(ex("s"), ex("p"), ex("o1"));
    b.add_data(ex("t"), ex("p"), ex("o1"));
    b.add_data(ex("s"), ex("p"), ex("o0"));
    b.add_data(ex("s"), ex("q"), ex("o1"));
    b.add_data(blank, ex("p"), lit("x"));
    b.add_shapes(ex("Shape"), ex("p"), ex("o1"));
    data = ModelGraph::from_triples(b.data);
    shapes = ModelGraph::from_triples(b.shapes);
  }

  // Each quad as "s p o" or "s p o g" in N-Triples terms, in the order the scan gives them.
  std::vector<std::string> scan(EngineDataset& ds, std::optional<rdf::Term> s, std::optional<rdf::Term> p,
                                std::optional<rdf::Term> o, sparql::GraphSelector graph) {
    auto id = [&](const std::optional<rdf::Term>& t) -> std::optional<Id> {
      if (!t) return std::nullopt;
      return ds.internalize_term(*t);
    };
    std::vector<std::string> out;
    auto it = ds.quads_for_pattern(id(s), id(p), id(o), graph);
    while (auto item = it->next()) {
      const sparql::EncodedQuad& q = item->value();
      std::string text = rdf::to_ntriples(ds.externalize_term(q.subject)) + " " +
                         rdf::to_ntriples(ds.externalize_term(q.predicate)) + " " +
                         rdf::to_ntriples(ds.externalize_term(q.object));
      if (q.graph_name) text += " " + rdf::to_ntriples(ds.externalize_term(*q.graph_name));
      out.push_back(text);
    }
    return out;
  }

  rdf::Term blank = rdf::Term::blank_node("n");
  testing::ModelBuilder b;
  ModelGraph data, shapes;
};

using Quads = std::vector<std::string>;

TEST_F(EngineDatasetTest, MatchesComeInTheOrderOfTheUnboundPositions) {
  EngineDataset ds(data, b.terms);
  const auto dflt = sparql::GraphSelector::default_graph();
  // Ids follow first use: s, q, o2, p, o1, t, o0, ...
  // Subject and object bound: the subject's triples with that object, by predicate.
  EXPECT_EQ(scan(ds, ex("s"), std::nullopt, ex("o1"), dflt),
            (Quads{"<http://e/s> <http://e/q> <http://e/o1>", "<http://e/s> <http://e/p> <http://e/o1>"}));
  // Only the predicate bound: by subject, then object, as a pass over every triple gives them.
  EXPECT_EQ(scan(ds, std::nullopt, ex("p"), std::nullopt, dflt),
            (Quads{"<http://e/s> <http://e/p> <http://e/o1>", "<http://e/s> <http://e/p> <http://e/o0>",
                   "<http://e/t> <http://e/p> <http://e/o1>", "_:0_b0 <http://e/p> \"x\""}));
  // Only the object bound: by subject, then predicate.
  EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, ex("o1"), dflt),
            (Quads{"<http://e/s> <http://e/q> <http://e/o1>", "<http://e/s> <http://e/p> <http://e/o1>",
                   "<http://e/t> <http://e/p> <http://e/o1>"}));
  EXPECT_EQ(scan(ds, std::nullopt, ex("p"), ex("o1"), dflt),
            (Quads{"<http://e/s> <http://e/p> <http://e/o1>", "<http://e/t> <http://e/p> <http://e/o1>"}));
  EXPECT_EQ(scan(ds, ex("s"), ex("p"), ex("o0"), dflt), (Quads{"<http://e/s> <http://e/p> <http://e/o0>"}));
  EXPECT_EQ(scan(ds, ex("s"), ex("p"), ex("o2"), dflt), Quads{});
  EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, std::nullopt, dflt).size(), 6u);
  EXPECT_EQ(ds.estimate_count(std::nullopt, ds.internalize_term(ex("p")), std::nullopt), 4u);
}

TEST_F(EngineDatasetTest, QueryLocalTermsFollowTheModelAndMatchNothing) {
  EngineDataset ds(data, b.terms);
  const Id count = b.terms.size();
  EXPECT_EQ(ds.internalize_term(ex("unknown")), count);
  EXPECT_EQ(ds.internalize_term(lit("new")), count + 1);
  EXPECT_EQ(ds.internalize_term(ex("unknown")), count);
  EXPECT_EQ(ds.externalize_term(count + 1), lit("new"));
  EXPECT_EQ(b.terms.size(), count);  // the model gained nothing
  EXPECT_EQ(scan(ds, ex("unknown"), std::nullopt, std::nullopt, sparql::GraphSelector::default_graph()), Quads{});
  EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, lit("new"), sparql::GraphSelector::default_graph()), Quads{});
  EXPECT_EQ(ds.estimate_count(ds.internalize_term(ex("unknown")), std::nullopt, std::nullopt), 0u);
  EXPECT_FALSE(ds.externalize(count + 2).has_value());
}

TEST_F(EngineDatasetTest, ModelBlankNodesRoundTripAndFreshOnesStayLocal) {
  EngineDataset ds(data, b.terms);
  const LocalTermId model_id = b.id(blank);
  rdf::Term exported = ds.externalize_term(model_id);
  EXPECT_EQ(exported, rdf::Term::blank_node("0_b0"));
  EXPECT_EQ(ds.internalize_term(exported), model_id);
  // A blank node the model does not hold (any label without the model's form) is local.
  EXPECT_GE(ds.internalize_term(rdf::Term::blank_node("b0a1x0")), b.terms.size());
  EXPECT_GE(ds.internalize_term(rdf::Term::blank_node("0_b9")), b.terms.size());
}

TEST_F(EngineDatasetTest, TheShapesGraphIsTheOnlyNamedGraph) {
  const auto dflt = sparql::GraphSelector::default_graph();
  const auto any = sparql::GraphSelector::any_named();
  {
    EngineDataset ds(data, b.terms);
    EXPECT_TRUE(ds.named_graphs()->empty());
    EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, ex("o1"), any), Quads{});
    Id name = ds.internalize_term(rdf::Term::iri(std::string(SHAPES_GRAPH_IRI)));
    EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, ex("o1"), sparql::GraphSelector::named(name)), Quads{});
    EXPECT_FALSE(*ds.contains_graph(name));
  }
  EngineDataset ds(data, b.terms, &shapes);
  // The model lacks the shapes graph's IRI: its name is the first query-local id.
  ASSERT_TRUE(ds.shapes_graph_name());
  EXPECT_EQ(*ds.shapes_graph_name(), b.terms.size());
  EXPECT_EQ(*ds.named_graphs(), std::vector<Id>{*ds.shapes_graph_name()});
  const std::string named = " <urn:x-shacl:shapes-graph>";
  EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, ex("o1"), dflt).size(), 3u);
  EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, ex("o1"), any),
            (Quads{"<http://e/Shape> <http://e/p> <http://e/o1>" + named}));
  EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, ex("o1"), sparql::GraphSelector::named(*ds.shapes_graph_name())),
            (Quads{"<http://e/Shape> <http://e/p> <http://e/o1>" + named}));
  EXPECT_EQ(scan(ds, std::nullopt, std::nullopt, ex("o1"), sparql::GraphSelector::named(ds.internalize_term(ex("s")))),
            Quads{});
  EXPECT_EQ(ds.estimate_count(std::nullopt, std::nullopt, ds.internalize_term(ex("o1"))), 4u);

  // A model that holds the IRI names the graph with the model's id.
  LocalTermId held = b.id(rdf::Term::iri(std::string(SHAPES_GRAPH_IRI)));
  EngineDataset with_iri(data, b.terms, &shapes);
  EXPECT_EQ(with_iri.shapes_graph_name(), Id{held});
}

// The join order reads the model's counts; a variable bound from the start counts as its
// term, so a triple on a pre-bound blank node goes first however the query was written.
TEST(EngineDatasetJoinOrder, FixedVariablesCountAsTheirTerm) {
  testing::ModelBuilder b;
  const rdf::Term focus = rdf::Term::blank_node("f");
  for (int i = 0; i < 50; ++i) {
    rdf::Term offer = ex("offer" + std::to_string(i));
    b.add_data(offer, ex("price"), lit(std::to_string(i)));
    b.add_data(offer, ex("product"), i < 2 ? focus : ex("other" + std::to_string(i)));
  }
  ModelGraph graph = ModelGraph::from_triples(b.data);
  EngineDataset ds(graph, b.terms);
  auto var = [](const char* name) { return sparql::TermPattern{sparql::Variable{name}}; };
  const sparql::TriplePattern price{var("offer"), sparql::TermPattern{ex("price")}, var("p")};
  const sparql::TriplePattern product{var("offer"), sparql::TermPattern{ex("product")}, var("this")};
  const Id focus_id = ds.internalize_term(b.terms.to_rdf_term(b.id(focus)));
  EXPECT_EQ(sparql::order_triples({price, product}, sparql::dataset_counts(ds))[0].predicate.term(), ex("price"));
  EXPECT_EQ(sparql::order_triples({price, product}, sparql::dataset_counts(ds, {{"this", focus_id}}))[0].predicate.term(),
            ex("product"));
}

}  // namespace
}  // namespace quarn::shacl::adapted
