// The adapted SHACL engine's model and literal order: fixed vocabulary ids, one id per term
// whatever graph it comes from, blank-node labels, the copy of a memory and a persistent
// store's graphs, and the lexical checks and comparisons of literals as tables.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "rdf/ntriples.h"
#include "rdf/vocab.h"
#include "shacl/adapted/datatypes.h"
#include "shacl/adapted/engine_run.h"
#include "shacl/adapted/model.h"
#include "shacl/adapted/model_vocab.h"
#include "shacl/adapted/triple_orders.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::shacl::adapted {
namespace {

const std::string XSD(rdf::ns::XSD);

struct Fixture {
  TermTable terms;
  EngineVocab vocab = EngineVocab::create(terms);

  LocalTermId literal(const std::string& lexical, const std::string& datatype) {
    return *terms.intern_literal(lexical, "", rdf::Direction::None, XSD + datatype);
  }
  LocalTermId lang(const std::string& lexical, const std::string& tag) {
    return *terms.intern_literal(lexical, tag, rdf::Direction::None, "");
  }
};

TEST(AdaptedModel, VocabularyIdsAreFixedAndTermsAreInternedOnce) {
  Fixture f;
  EXPECT_EQ(f.vocab.NodeShape, 0u);
  EXPECT_EQ(*f.terms.intern_iri("http://www.w3.org/ns/shacl#Violation"), f.vocab.Violation);
  EXPECT_EQ(*f.terms.intern_iri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"), f.vocab.type);
  EXPECT_EQ(*f.terms.intern_iri("http://www.w3.org/2002/07/owl#imports"), f.vocab.imports);
  EXPECT_EQ(f.terms.size(), VOCAB_SIZE);
  EXPECT_EQ(*f.terms.intern_iri("http://www.w3.org/ns/shacl#targetClass"), f.vocab.targetClass);
  // "1" and "01" are two terms; a simple literal is an xsd:string one.
  EXPECT_NE(f.literal("1", "integer"), f.literal("01", "integer"));
  EXPECT_EQ(*f.terms.intern_term(rdf::Term::literal("s"), 0), f.literal("s", "string"));
  // Blank nodes get the model's own labels, exported with "_" for ":" and found again.
  LocalTermId b = *f.terms.intern_blank(0, "x");
  EXPECT_EQ(*f.terms.intern_blank(0, "x"), b);
  EXPECT_NE(*f.terms.intern_blank(0, "y"), b);
  rdf::Term exported = f.terms.to_rdf_term(b);
  EXPECT_EQ(exported.value(), "0_b0");
  EXPECT_EQ(f.terms.find_term(exported), b);
  EXPECT_EQ(f.terms.find_term(rdf::Term::blank_node("x")), std::nullopt);
  // A triple term is interned once and found by its parts.
  rdf::Term triple = rdf::Term::triple(rdf::Term::iri("urn:s"), rdf::Term::iri("urn:p"),
                                       rdf::Term::literal("o"));
  LocalTermId t = *f.terms.intern_term(triple, 0);
  EXPECT_EQ(*f.terms.intern_term(triple, 0), t);
  EXPECT_EQ(f.terms.find_term(triple), t);
  EXPECT_EQ(f.terms.to_rdf_term(t), triple);
}

TEST(AdaptedModel, GraphLookupsUseTheThreeOrders) {
  ModelGraph g = ModelGraph::from_triples({{5, 1, 7}, {5, 1, 6}, {4, 1, 7}, {5, 1, 6}, {5, 2, 7}});
  EXPECT_EQ(g.size(), 4u);
  std::vector<LocalTermId> out;
  g.objects(5, 1, out);
  EXPECT_EQ(out, (std::vector<LocalTermId>{6, 7}));
  out.clear();
  g.subjects(1, 7, out);
  EXPECT_EQ(out, (std::vector<LocalTermId>{4, 5}));
  EXPECT_EQ(g.with_object(7).size(), 3u);
  EXPECT_TRUE(g.contains(5, 2, 7));
  EXPECT_FALSE(g.contains(7, 2, 5));
}

// The orders sorted in key ranges on several threads are those of one sort each: on triples
// with repeats, on triples of one subject and one predicate, and on a few distinct triples
// repeated many times (most of a range equal).
TEST(AdaptedModel, TheOrdersAreTheSameOnAnyNumberOfThreads) {
  std::mt19937 random(7);
  std::vector<TripleIds> repeats, one_subject, few;
  for (std::uint32_t i = 0; i < 150'000; ++i) {
    repeats.push_back({random() % 5000, random() % 40, random() % 20000});
    one_subject.push_back({3, 9, random()});
    few.push_back({random() % 3, 1, random() % 4});
  }
  for (const auto* triples : {&repeats, &one_subject, &few}) {
    std::array<std::vector<TripleIds>, 3> expected;
    for (const TripleIds& t : *triples) {
      expected[0].push_back(t);
      expected[1].push_back({t.p, t.o, t.s});
      expected[2].push_back({t.o, t.s, t.p});
    }
    for (auto& order : expected) {
      std::sort(order.begin(), order.end());
      order.erase(std::unique(order.begin(), order.end()), order.end());
    }
    EXPECT_EQ(sorted_orders(*triples, 1), expected);
    for (std::size_t threads : {2, 3, 8}) {
      EXPECT_EQ(sorted_orders(*triples, threads), expected) << "threads " << threads;
    }
  }
}

TEST(AdaptedModel, TheCopyStopsCleanlyAtItsMemoryCeiling) {
  auto storage = store::MemoryStorage::create();
  for (int i = 0; i < 70'000; ++i) {
    rdf::Quad quad{rdf::Term::iri("urn:s" + std::to_string(i)), rdf::Term::iri("urn:p"),
                   rdf::Term::literal(std::to_string(i)), std::nullopt};
    ASSERT_TRUE(store::insert_quad(*storage, quad).has_value());
  }
  ValidationGraphs graphs{store::GraphSelector::default_graph(), store::GraphSelector::default_graph()};
  auto refused = EngineRun::create(*storage, graphs, 1 << 20);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(),
            "unsupported: the graphs to validate need more than 1 MiB in the adapted engine's "
            "model; validate with engine=\"native\" instead");
  auto copied = EngineRun::create(*storage, graphs, std::uint64_t{1} << 30);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->model().data_graph.size(), 70'000u);
  EXPECT_EQ(copied->model().terms.size(), VOCAB_SIZE + 2 * 70'000 + 1);
}

// Every term kind, a named graph, a triple term, and forty neighbouring IRIs that the store
// reads in one walk of its dictionary, with terms of other graphs between the ones used.
std::string copy_fixture() {
  std::string trig = R"(
    :a :p :b , "plain" , "typed"^^:dt , "chat"@fr , "ltr"@en--ltr , 42 , 4.5e0 , true ;
       :q _:x , <<( :a :p :b )>> .
    _:x :p _:y .
    GRAPH :g { :only :here "unused" . :a :p :c }
    :shape a <http://www.w3.org/ns/shacl#NodeShape> .
  )";
  for (int i = 0; i < 40; ++i) {
    trig += ":n" + std::to_string(i) + " :p \"v" + std::to_string(i) + "\" .\n";
    if (i % 7 == 0) trig += "GRAPH :g { :gap" + std::to_string(i) + " :p :gap . }\n";
  }
  return trig;
}

// A model graph's triples as N-Triples lines (blank nodes as "_:"), sorted.
std::vector<std::string> model_lines(const ModelGraph& graph, const TermTable& terms) {
  auto show = [&](LocalTermId id) {
    rdf::Term term = terms.to_rdf_term(id);
    return term.is_blank_node() ? std::string("_:") : rdf::to_ntriples(term);
  };
  std::vector<std::string> lines;
  for (const TripleIds& t : graph.spo()) lines.push_back(show(t.s) + " " + show(t.p) + " " + show(t.o));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The same lines of a graph of the store, read quad by quad.
std::vector<std::string> store_lines(const store::Storage& storage, store::GraphSelector graph) {
  auto show = [&](core::TermId id) {
    rdf::Term term = **storage.decode(id);
    return term.is_blank_node() ? std::string("_:") : rdf::to_ntriples(term);
  };
  std::vector<std::string> lines;
  auto quads = store::collect_quads(
      storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt, graph));
  EXPECT_TRUE(quads.has_value());
  for (const store::EncodedQuad& q : *quads) {
    lines.push_back(show(q.subject) + " " + show(q.predicate) + " " + show(q.object));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The fixture copied into the model from a memory store and from a persistent store, with
// quads of new terms added in an open commit scope (rows only the scope holds, read after
// the stored ones): each model holds exactly its store's graphs, and the two agree.
TEST(AdaptedModel, TheCopyOfAPersistentStoreEqualsTheCopyOfTheMemoryStore) {
  auto memory = engine::testing::load_trig(copy_fixture());
  auto folder = std::filesystem::temp_directory_path() /
                ("quarn-adapted-copy-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  {
    auto opened = store::open_rocks_storage(folder);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    std::unique_ptr<store::Storage> rocks = std::move(*opened);
    auto all = store::collect_quads(memory->quads_for_pattern(std::nullopt, std::nullopt,
                                                              std::nullopt, store::GraphSelector::any()));
    ASSERT_TRUE(all.has_value());
    for (const store::EncodedQuad& q : *all) {
      auto term = [&](core::TermId id) { return **memory->decode(id); };
      std::optional<rdf::Term> graph;
      if (q.graph_name) graph = term(*q.graph_name);
      ASSERT_TRUE(store::insert_quad(*rocks, {term(q.subject), term(q.predicate), term(q.object), graph}));
    }
    auto g = memory->lookup(rdf::Term::iri(engine::testing::ex("g")));
    ASSERT_TRUE(g && *g);
    std::vector<std::vector<std::string>> copies;
    for (store::Storage* storage : {memory.get(), rocks.get()}) {
      ASSERT_TRUE(storage->begin_scope().has_value());
      for (int i = 0; i < 20; ++i) {
        rdf::Quad added{rdf::Term::iri(engine::testing::ex("new" + std::to_string(i))),
                        rdf::Term::iri(engine::testing::ex("p")),
                        rdf::Term::literal("scoped " + std::to_string(i)), std::nullopt};
        ASSERT_TRUE(store::insert_quad(*storage, added));
      }
      auto named = storage->lookup(rdf::Term::iri(engine::testing::ex("g")));
      ASSERT_TRUE(named && *named);
      ValidationGraphs graphs{store::GraphSelector::default_graph(), store::GraphSelector::named(**named)};
      auto model = load_graphs(*storage, graphs, std::uint64_t{1} << 30);
      ASSERT_TRUE(model.has_value()) << model.error().to_string();
      std::vector<std::string> data = model_lines((*model)->data_graph, (*model)->terms);
      std::vector<std::string> shapes = model_lines((*model)->shapes_graph, (*model)->terms);
      EXPECT_EQ(data, store_lines(*storage, graphs.data));
      EXPECT_EQ(shapes, store_lines(*storage, graphs.shapes));
      EXPECT_EQ(data.size(), 12u + 40 + 20);
      copies.push_back(data);
      copies.back().insert(copies.back().end(), shapes.begin(), shapes.end());
      copies.back().push_back(std::to_string((*model)->terms.size()));
      storage->abort_scope();
    }
    EXPECT_EQ(copies[0], copies[1]);
  }
  std::filesystem::remove_all(folder);
}

// Enough terms for several parts of the dictionary's reading and enough triples for the orders
// to be sorted in key ranges: every kind of term, an IRI's text again as a literal, literals
// sharing datatypes, language tags or all but their direction, and terms that only the shapes
// graph holds.
std::string many_terms() {
  std::string trig;
  for (int k = 0; k < 10'000; ++k) {
    std::string i = ":i" + std::to_string(k), n = std::to_string(k);
    trig += i + " :p \"v" + n + "\" ; :q :i" + std::to_string((k * 7 + 1) % 10'000) +
            " ; :r \"" + engine::testing::ex("i" + n) + "\" ; :s \"w" + n + "\"@en ; :t \"x" + n +
            "\"@ar--rtl ; :u " + n + " ; :v \"" + n + "\"^^:dt" + std::to_string(k % 3) +
            " ; :w _:b" + n + " .\n";
    if (k % 2 == 0) trig += i + " :y \"w" + n + "\"@en--ltr , \"x" + n + "\"@ar .\n";
    if (k % 500 == 0) trig += "_:b" + n + " :x <<( " + i + " :p \"v" + n + "\" )>> .\n";
    if (k % 1000 == 0) trig += "GRAPH :g { :shape" + n + " :p " + i + " , \"only" + n + "\" . }\n";
  }
  return trig;
}

// The model of one thread and of several: the same terms and strings under the same ids, the
// same graphs.
TEST(AdaptedModel, TheCopyIsTheSameOnAnyNumberOfThreads) {
  auto storage = engine::testing::load_trig(many_terms());
  auto g = storage->lookup(rdf::Term::iri(engine::testing::ex("g")));
  ASSERT_TRUE(g && *g);
  ValidationGraphs graphs{store::GraphSelector::default_graph(), store::GraphSelector::named(**g)};
  auto terms = [](const EngineModel& model) {
    std::vector<std::string> lines;
    for (LocalTermId id = 0; id < model.terms.size(); ++id) {
      lines.push_back(rdf::to_ntriples(model.terms.to_rdf_term(id)));
    }
    for (std::uint32_t id = 0; id < model.terms.strings().size(); ++id) {
      lines.emplace_back(model.terms.strings().text(id));
    }
    return lines;
  };
  auto orders = [](const ModelGraph& graph, LocalTermId terms) {
    std::vector<TripleIds> all(graph.spo().begin(), graph.spo().end());
    for (LocalTermId id = 0; id < terms; ++id) {
      for (auto order : {graph.with_predicate(id), graph.with_object(id)}) {
        all.insert(all.end(), order.begin(), order.end());
      }
    }
    return all;
  };
  auto one = load_graphs(*storage, graphs, std::uint64_t{1} << 30, nullptr, 1);
  ASSERT_TRUE(one.has_value()) << one.error().to_string();
  const EngineModel& expected = **one;
  ASSERT_GT(expected.data_graph.size(), 70'000u);
  ASSERT_GT(expected.terms.size(), 60'000u);
  for (std::size_t threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    auto many = load_graphs(*storage, graphs, std::uint64_t{1} << 30, nullptr, threads);
    ASSERT_TRUE(many.has_value()) << many.error().to_string();
    EXPECT_EQ(terms(**many), terms(expected));
    auto size = static_cast<LocalTermId>(expected.terms.size());
    EXPECT_EQ(orders((*many)->data_graph, size), orders(expected.data_graph, size));
    EXPECT_EQ(orders((*many)->shapes_graph, size), orders(expected.shapes_graph, size));
  }
}

struct Validity {
  const char* lexical;
  const char* datatype;
  bool valid;
};

TEST(AdaptedDatatypes, LexicalValidity) {
  const Validity cases[] = {
      {"+1", "integer", true},           {"1.0", "integer", false},
      {" 1", "integer", false},          {"", "integer", false},
      {"300", "byte", false},            {"-128", "byte", true},
      {"-0", "nonNegativeInteger", true}, {"0", "positiveInteger", false},
      {"18446744073709551615", "unsignedLong", true},
      {"18446744073709551616", "unsignedLong", false},
      {"99999999999999999999999999999999999999999", "long", false},
      {"99999999999999999999999999999999999999999", "nonNegativeInteger", true},
      {"INF", "double", true},           {"-INF", "float", true},
      {"inf", "double", false},          {"+NaN", "double", false},
      {"5.", "double", true},            {".5e-3", "float", true},
      {"1e", "double", false},           {"1", "boolean", true},
      {"maybe", "boolean", false},       {"12.", "decimal", true},
      {"1e5", "decimal", false},         {"2020-02-29", "date", true},
      {"2021-02-29", "date", false},     {"24:00:00", "time", true},
      {"P1Y2M", "duration", true},       {"P", "duration", false},
      {"anything", "gYear", true},  // a datatype this engine does not check
  };
  Fixture f;
  for (const Validity& c : cases) {
    EXPECT_EQ(is_valid_lexical(f.terms, f.literal(c.lexical, c.datatype)), c.valid)
        << c.lexical << "^^xsd:" << c.datatype;
  }
}

struct Comparison {
  std::pair<const char*, const char*> a, b;  // (lexical, datatype; "@tag" for a language)
  LiteralOrder order;
};

TEST(AdaptedDatatypes, LiteralOrder) {
  using O = LiteralOrder;
  const std::string big = "1" + std::string(40, '0'), negative_big = "-" + big;
  const Comparison cases[] = {
      {{"1", "integer"}, {"1.0", "decimal"}, O::Equal},
      {{"1", "integer"}, {"1.5", "double"}, O::Less},
      {{"300", "byte"}, {"200", "integer"}, O::Greater},  // no range check in comparisons
      {{"NaN", "double"}, {"NaN", "double"}, O::Incomparable},
      {{"0.0", "double"}, {"-0.0", "double"}, O::Equal},
      {{"1.1", "float"}, {"1.1", "double"}, O::Equal},
      {{big.c_str(), "integer"}, {"5", "integer"}, O::Greater},
      {{negative_big.c_str(), "integer"}, {"5", "decimal"}, O::Less},
      {{big.c_str(), "integer"}, {"1e50", "double"}, O::Less},
      {{"1000000000000000000000", "integer"}, {"0.5", "decimal"}, O::Incomparable},
      // a language-tagged string is ordered against nothing, as by SPARQL's "<"
      {{"chat", "@en"}, {"chat", "@fr"}, O::Incomparable},
      {{"chat", "@en"}, {"chat", "@en"}, O::Incomparable},
      {{"chat", "@en"}, {"chat", "string"}, O::Incomparable},
      {{"a", "string"}, {"b", "@en"}, O::Incomparable},
      {{"a", "string"}, {"ab", "string"}, O::Less},
      {{"\xC3\xA9", "string"}, {"z", "string"}, O::Greater},  // bytes, not code page order
      {{"true", "boolean"}, {"0", "boolean"}, O::Greater},
      {{"1", "integer"}, {"a", "string"}, O::Incomparable},
      {{"2020-01-01T00:00:00Z", "dateTime"}, {"2020-01-01T00:00:00", "dateTime"}, O::Incomparable},
      {{"2020-01-02T00:00:00Z", "dateTime"}, {"2020-01-01T00:00:00", "dateTime"}, O::Greater},
      {{"2020-01-01", "date"}, {"2020-01-01T00:00:00", "dateTime"}, O::Incomparable},
      {{"P1M", "duration"}, {"P30D", "duration"}, O::Incomparable},
      {{"P1Y", "duration"}, {"P13M", "duration"}, O::Less},
      {{"x", "gYear"}, {"x", "gYear"}, O::Incomparable},
  };
  Fixture f;
  auto make = [&](std::pair<const char*, const char*> spec) {
    std::string datatype = spec.second;
    return datatype.starts_with("@") ? f.lang(spec.first, datatype.substr(1))
                                     : f.literal(spec.first, datatype);
  };
  for (const Comparison& c : cases) {
    EXPECT_EQ(compare_literals(f.terms, f.vocab, make(c.a), make(c.b)), c.order)
        << c.a.first << " " << c.a.second << " vs " << c.b.first << " " << c.b.second;
  }
}

TEST(AdaptedDatatypes, LanguageRanges) {
  EXPECT_TRUE(lang_matches("en-GB", "en"));
  EXPECT_TRUE(lang_matches("EN", "en"));
  EXPECT_FALSE(lang_matches("eng", "en"));
  EXPECT_TRUE(lang_matches("de", "*"));
  EXPECT_FALSE(lang_matches("", "*"));
}

}  // namespace
}  // namespace quarn::shacl::adapted
