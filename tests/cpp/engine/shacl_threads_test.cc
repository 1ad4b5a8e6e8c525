// Both SHACL engines on one thread and on several, on a memory store and a persistent one: the
// results kept, their order and fields, the count, the tally by severity and conformance are
// the same whatever the number of threads; so is the first error. The cases are large enough
// that a shape's focus nodes are checked in ranges.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "shacl/adapted/engine_run.h"
#include "shacl_fixture.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::engine::testing {
namespace {

constexpr std::size_t THREAD_COUNTS[] = {2, 3, 8};

// Items that break several constraints each, in a way that differs from item to item, so that
// every range of focus nodes contributes results of its own to each constraint.
std::string items(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    std::string i = ":i" + std::to_string(k);
    text += i + " a :Item ; :p " + std::to_string(k % 7) + " ; :q \"v" + std::to_string(k) +
            "\" ; :r :i" + std::to_string((k * 7 + 1) % n) + " .\n";
    if (k % 3) text += i + " :s \"x\"@en .\n";
    if (k % 5 == 0) text += i + " a :Other .\n";
    if (k % 4 == 0) text += i + " sh:shape :Small .\n";
    if (k % 10 != 9) text += i + " :down :i" + std::to_string(k + 1) + " .\n";
  }
  return text;
}

const std::string ITEM_SHAPE =
    ":ItemShape a sh:NodeShape ; sh:targetClass :Item ;\n"
    "  sh:property [ sh:path :p ; sh:maxInclusive 3 ; sh:datatype xsd:integer ] ;\n"
    "  sh:property [ sh:path :q ; sh:pattern \"^v1\" ; sh:maxLength 3 ; sh:severity sh:Warning ] ;\n"
    "  sh:property [ sh:path :r ; sh:class :Other ; sh:node :Small ] ;\n"
    "  sh:property [ sh:path :s ; sh:minCount 1 ; sh:message \"needs s\" ] ;\n"
    "  sh:or ( [ sh:property [ sh:path :p ; sh:hasValue 1 ] ] [ sh:property [ sh:path :p ; sh:hasValue 2 ] ] ) .\n"
    ":Small sh:property [ sh:path :p ; sh:maxInclusive 4 ] .\n";

// Many shapes of a few focus nodes each.
std::string many_shapes_data() {
  std::string text;
  for (int j = 0; j < 60; ++j) {
    for (int m = 0; m < 12; ++m) {
      text += ":n" + std::to_string(j) + "_" + std::to_string(m) + " a :C" + std::to_string(j) +
              " ; :v " + std::to_string(m) + " .\n";
    }
  }
  return text;
}
std::string many_shapes() {
  std::string text;
  for (int j = 0; j < 60; ++j) {
    text += ":S" + std::to_string(j) + " a sh:NodeShape ; sh:targetClass :C" + std::to_string(j) +
            " ; sh:property [ sh:path :v ; sh:maxInclusive " + std::to_string(j % 12) +
            " ; sh:in ( 1 2 3 5 8 ) ] .\n";
  }
  return text;
}

struct Case {
  const char* name;
  std::string data;
  std::string shapes;
};

std::vector<Case> cases() {
  return {
      {"many shapes", many_shapes_data(), many_shapes()},
      // About 3.5 results per item: past the results kept.
      {"one shape, many focus nodes, results past those kept", items(4000), ITEM_SHAPE},
      // A shape reaching itself (along chains of ten items), and one comparing its focus
      // nodes with each other: checked whole on one thread each, beside the ranges of others.
      {"recursive and unique-value shapes beside ranges", items(1500),
       ITEM_SHAPE + ":Rec a sh:NodeShape ; sh:targetClass :Item ; "
                    "sh:property [ sh:path :down ; sh:node :Rec ] ; sh:property [ sh:path :p ; sh:maxInclusive 5 ] .\n"
                    ":U a sh:NodeShape ; sh:targetClass :Item ; sh:uniqueValuesFor ( :p ) .\n"},
      // The native engine fails on the long cycles of :r after the results of :ItemShape (the
      // adapted one stops at the pairs in progress).
      {"a nesting error after results", items(1500),
       ITEM_SHAPE + ":Deep a sh:NodeShape ; sh:targetClass :Item ; sh:property [ sh:path :r ; sh:node :Deep ] .\n"},
  };
}

// A persistent store holding the quads of `memory`.
std::unique_ptr<store::Storage> persistent_copy(const store::Storage& memory,
                                                const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  auto opened = store::open_rocks_storage(folder);
  EXPECT_TRUE(opened.has_value());
  std::unique_ptr<store::Storage> rocks = std::move(*opened);
  auto all = store::collect_quads(memory.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                           store::GraphSelector::any()));
  EXPECT_TRUE(all.has_value());
  std::vector<rdf::Quad> quads;
  for (const store::EncodedQuad& q : *all) {
    auto term = [&](core::TermId id) { return **memory.decode(id); };
    std::optional<rdf::Term> graph;
    if (q.graph_name) graph = term(*q.graph_name);
    quads.push_back({term(q.subject), term(q.predicate), term(q.object), graph});
  }
  auto inserted = rocks->insert_batch(quads);
  EXPECT_TRUE(inserted.has_value());
  if (inserted && !*inserted) {
    for (const rdf::Quad& quad : quads) EXPECT_TRUE(store::insert_quad(*rocks, quad).has_value());
  }
  return rocks;
}

std::string raw(core::TermId id) { return std::to_string(id.raw()); }
std::string raw(shacl::adapted::LocalTermId id) { return std::to_string(id); }

template <class Result>
std::string fields(const Result& r) {
  std::string out = raw(r.focus_node) + " " + (r.value ? raw(*r.value) : "-") + " " +
                    raw(r.source_constraint_component) + " " + raw(r.result_severity) + " " +
                    raw(r.source_shape) + " " + (r.result_path ? raw(*r.result_path) : "-");
  for (const auto& m : r.result_messages) out += " m" + raw(m);
  return out;
}

// The native engine's report as lines: the count, conformance, then every result kept.
std::vector<std::string> native_report(const store::Storage& storage, std::size_t threads) {
  auto compiled = shacl::native::compile_shapes(storage, shacl_graphs(storage));
  if (!compiled) return {"error: " + compiled.error().to_string()};
  auto report = shacl::native::validate_shapes(*compiled, storage,
                                               shacl::native::DEFAULT_WORK_BUDGET, nullptr, threads);
  if (!report) return {"error: " + report.error().to_string()};
  std::vector<std::string> out{std::to_string(report->result_count),
                               report->conforms ? "conforms" : "does not conform"};
  for (const auto& r : report->results) out.push_back(fields(r));
  return out;
}

// The adapted engine's, with the count of each severity.
std::vector<std::string> adapted_report(shacl::adapted::EngineRun& run, std::size_t threads) {
  auto results = run.run(threads);
  if (!results) return {"error: " + results.error().to_string()};
  const auto& vocab = run.model().vocab;
  std::vector<std::string> out{std::to_string(results->size())};
  for (auto severity : {vocab.Violation, vocab.Warning, vocab.Info}) {
    out.push_back(std::to_string(results->count_if([&](auto s) { return s == severity; })));
  }
  for (const auto& r : *results) out.push_back(fields(r));
  return out;
}

TEST(ShaclThreads, ManyThreadsReportWhatOneThreadReports) {
  auto folder = std::filesystem::temp_directory_path() /
                ("quarn-shacl-threads-" + std::to_string(::getpid()));
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    auto memory = shacl_store(c.data, c.shapes);
    auto rocks = persistent_copy(*memory, folder);
    for (store::Storage* storage : {memory.get(), rocks.get()}) {
      std::vector<std::string> one = native_report(*storage, 1);
      ASSERT_FALSE(one.empty());
      for (std::size_t threads : THREAD_COUNTS) {
        EXPECT_EQ(native_report(*storage, threads), one) << "native, threads " << threads;
      }
      auto run = shacl::adapted::EngineRun::create(*storage, shacl_graphs(*storage),
                                                   shacl::adapted::default_model_memory_limit());
      ASSERT_TRUE(run.has_value()) << run.error().to_string();
      std::vector<std::string> adapted_one = adapted_report(*run, 1);
      for (std::size_t threads : THREAD_COUNTS) {
        EXPECT_EQ(adapted_report(*run, threads), adapted_one) << "adapted, threads " << threads;
      }
      if (std::string(c.name).starts_with("one shape")) {
        EXPECT_GT(std::stoull(one[0]), shacl::HELD_RESULTS);
        EXPECT_GT(std::stoull(adapted_one[0]), shacl::HELD_RESULTS);
      }
    }
    rocks.reset();
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
}  // namespace quarn::engine::testing
