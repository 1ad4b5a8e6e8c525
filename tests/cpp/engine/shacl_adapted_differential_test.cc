// The two SHACL engines over generated data and shapes: on constraints where they are meant to
// agree (core value, cardinality, logical and property-pair constraints over the five kinds of
// path), both must give the same conformance and the same number of results. The generator is
// seeded, so a failing case is reproduced by its index.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "shacl/adapted/engine_run.h"
#include "shacl_fixture.h"

namespace quarn::engine::testing {
namespace {

// Every method draws from the one engine, so a case depends on all draws before it: an added draw
// or a reordered list changes the cases that follow. Data and shapes take names from the same
// small pools (:n0 to :n5, :p0 to :p2, :C0 and :C1), which is what makes shapes and data meet.
struct Generator {
  std::mt19937 random;
  explicit Generator(unsigned seed) : random(seed) {}

  // The distribution includes both ends, hence n - 1. n must be at least 1, since 0 would wrap to
  // the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
  template <class T>
  const T& one_of(const std::vector<T>& items) { return items[pick(items.size())]; }

  std::string node() { return ":n" + std::to_string(pick(6)); }
  std::string object() {
    static const std::vector<std::string> literals = {"\"a\"", "\"bb\"", "1", "2", "7",
                                                      "\"x\"@en", "\"y\"@de", "\"2\"^^xsd:integer"};
    return pick(2) ? node() : one_of(literals);
  }

  std::string data() {
    std::string text;
    for (int i = 0; i < 6; ++i) {
      // About one node in three stays untyped, so class targets miss it and sh:class fails on it.
      if (pick(3)) text += ":n" + std::to_string(i) + " a :C" + std::to_string(pick(2)) + " .\n";
    }
    // Makes each :C1 node an instance of :C0 too, so both engines have to follow the subclass link
    // for targets and for sh:class.
    text += ":C1 rdfs:subClassOf :C0 .\n";
    // The count, 6 to 17, is drawn once in the initializer; in the condition it would be redrawn
    // on each pass. Subjects and objects share the node pool, so self-loops and cycles occur under
    // the repeating paths.
    for (std::size_t i = 0, n = 6 + pick(12); i < n; ++i) {
      text += node() + " :p" + std::to_string(pick(3)) + " " + object() + " .\n";
    }
    return text;
  }

  std::string path() {
    std::string p = ":p" + std::to_string(pick(3)), q = ":p" + std::to_string(pick(3));
    switch (pick(6)) {
      case 0: return "[ sh:inversePath " + p + " ]";
      case 1: return "( " + p + " " + q + " )";
      case 2: return "[ sh:alternativePath ( " + p + " " + q + " ) ]";
      // The zero-length step makes the focus node one of its own values, so sh:minCount 1 holds
      // here even without a matching edge.
      case 3: return "[ sh:zeroOrMorePath " + p + " ]";
      case 4: return "[ sh:oneOrMorePath " + p + " ]";
      default: return p;
    }
  }

  // One value constraint that both engines define alike.
  std::string value_constraint() {
    // The bounds fall on the literals that object() emits: of 1, 2 and 7, sh:minInclusive 2
    // rejects 1 and sh:maxExclusive 7 rejects 7. The last five entries need the :A and :B that
    // shapes() declares.
    static const std::vector<std::string> constraints = {
        "sh:minCount 1", "sh:maxCount 1", "sh:class :C0", "sh:class :C1",
        "sh:datatype xsd:integer", "sh:datatype xsd:string", "sh:nodeKind sh:IRI",
        "sh:nodeKind sh:Literal", "sh:nodeKind sh:BlankNodeOrIRI", "sh:in ( :n1 1 \"a\" )",
        "sh:hasValue :n2", "sh:minLength 2", "sh:maxLength 1", "sh:pattern \"^[ab]\"",
        "sh:languageIn ( \"en\" )", "sh:uniqueLang true", "sh:minInclusive 2",
        "sh:maxExclusive 7", "sh:equals :p1", "sh:disjoint :p2", "sh:lessThan :p0",
        "sh:node :A", "sh:not :B", "sh:or ( :A :B )", "sh:and ( :A :B )", "sh:xone ( :A :B )"};
    return one_of(constraints);
  }

  std::string shapes() {
    // Neither helper shape has a target, so they are tested only where a constraint refers to
    // them.
    std::string text = ":A sh:nodeKind sh:IRI ; sh:class :C1 .\n:B sh:property [ sh:path :p0 ; sh:minCount 1 ] .\n";
    text += ":S a sh:NodeShape ; ";
    text += pick(2) ? "sh:targetClass :C0" : "sh:targetNode " + node() + " , " + node();
    if (pick(2)) text += " ; " + value_constraint();
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) {
      std::string first = value_constraint(), second = value_constraint();
      text += " ; sh:property [ sh:path " + path() + " ; " + first;
      // Two equal lists are two constraints here and one for the native engine: not generated.
      if (pick(2) && second != first) text += " ; " + second;
      text += " ]";
    }
    return text + " .\n";
  }
};

TEST(ShaclEngines, AgreeOnGeneratedShapesAndData) {
  // One generator serves the whole loop, so reaching case i again means generating every case
  // before it.
  Generator generator(20261214);
  for (int i = 0; i < 400; ++i) {
    std::string data = generator.data(), shapes = generator.shapes();
    SCOPED_TRACE("case " + std::to_string(i) + "\ndata:\n" + data + "shapes:\n" + shapes);
    auto storage = shacl_store(data, shapes);
    shacl::ValidationGraphs graphs = shacl_graphs(*storage);

    auto compiled = shacl::native::compile_shapes(*storage, graphs);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().to_string();
    auto report = shacl::native::validate_shapes(*compiled, *storage);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();

    auto run = shacl::adapted::EngineRun::create(*storage, graphs,
                                                 shacl::adapted::default_model_memory_limit());
    ASSERT_TRUE(run.has_value()) << run.error().to_string();
    auto results = run->run();
    ASSERT_TRUE(results.has_value()) << results.error().to_string();
    // The adapted engine's run returns only results, so conformance is derived: no results
    // conform, and one result of a breaking severity is enough to fail.
    bool conforms = true;
    for (const auto& r : *results) {
      if (shacl::adapted::breaks_conformance(run->model().vocab, r.result_severity)) conforms = false;
    }
    EXPECT_EQ(conforms, report->conforms);
    ASSERT_EQ(results->size(), report->results.size()) << "native: "
        << ::testing::PrintToString(shacl_results(*storage));
  }
}

}  // namespace
}  // namespace quarn::engine::testing
