// The adapted SHACL engine's model and literal order: fixed vocabulary ids, one id per term
// whatever graph it comes from, blank-node labels, and the lexical checks and comparisons of
// literals as tables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rdf/vocab.h"
#include "shacl/adapted/datatypes.h"
#include "shacl/adapted/engine_run.h"
#include "shacl/adapted/model.h"
#include "shacl/adapted/model_vocab.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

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
    EXPECT_EQ(is_valid_lexical(f.terms, f.vocab, f.literal(c.lexical, c.datatype)), c.valid)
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
