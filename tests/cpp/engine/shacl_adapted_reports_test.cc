// The adapted SHACL engine against the W3C core and SHACL-SPARQL tests, field by field: every
// result's focus node, path, value, component, source shape and severity must match a result
// of the test's expected report (as a multiset); a test that expects a failure must fail. The
// core files also run through the native engine, and both engines must agree on conformance
// and on the number of results.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/rdf_reader.h"
#include "rdf/ntriples.h"
#include "shacl/adapted/engine_run.h"
#include "shacl/native/compile_shapes.h"
#include "shacl/native/validate_shapes.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace quarn::shacl::adapted {
namespace {

namespace fs = std::filesystem;

const fs::path CORE = fs::path(QUARN_SHACL_SUITES_DIR) / "data-shapes-test-suite/tests/core";
const fs::path SPARQL = fs::path(QUARN_SHACL_SUITES_DIR) / "data-shapes-test-suite/tests/sparql";
constexpr const char* SHAPES_GRAPH = "urn:x-test:shapes";

// Tests whose expected report this engine does not give, with the reason.
const std::map<std::string, std::string> KNOWN = {};

// A test file X.ttl holds its entry and expected report; its data and shapes are X itself or
// X-data.ttl and X-shapes.ttl, or X-data-shapes.ttl for both. Each file is read once and its
// quads go into every graph it serves (the default graph for data, <urn:x-test:shapes> for
// shapes and the expected report), so a blank node shared by the data and the shapes of one
// file is one node, as the report expects.
std::unique_ptr<store::Storage> load_test(const fs::path& file) {
  fs::path stem = file.parent_path() / file.stem();
  auto sibling = [&](const char* suffix) { return fs::path(stem.string() + suffix); };
  fs::path data = file, shapes = file;
  if (fs::exists(sibling("-data-shapes.ttl"))) data = shapes = sibling("-data-shapes.ttl");
  if (fs::exists(sibling("-data.ttl"))) data = sibling("-data.ttl");
  if (fs::exists(sibling("-shapes.ttl"))) shapes = sibling("-shapes.ttl");
  std::map<fs::path, std::pair<bool, bool>> files;  // (into the data graph, into the shapes graph)
  files[data].first = true;
  files[shapes].second = true;
  files[file].second = true;
  auto storage = store::MemoryStorage::create();
  for (const auto& [path, into] : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    io::RdfReader reader(io::RdfFormat::Turtle, "file://" + path.string(), true,
                         io::memory_input(text.str()));
    while (true) {
      auto quad = reader.next_quad();
      if (!quad) {
        ADD_FAILURE() << path << ": " << quad.error().to_string();
        break;
      }
      if (!*quad) break;
      rdf::Quad copy = **quad;
      if (into.first) {
        EXPECT_TRUE(store::insert_quad(*storage, copy).has_value());
      }
      copy.graph_name = rdf::Term::iri(SHAPES_GRAPH);
      if (into.second) {
        EXPECT_TRUE(store::insert_quad(*storage, copy).has_value());
      }
    }
  }
  return storage;
}

ValidationGraphs graphs_of(const store::Storage& storage) {
  auto id = storage.lookup(rdf::Term::iri(SHAPES_GRAPH));
  return {store::GraphSelector::default_graph(), store::GraphSelector::named(**id)};
}

struct Row {
  std::optional<LocalTermId> focus, path, value, component, shape, severity;
};

// One result as text: every field in N-Triples form, a path in its display form.
std::string describe(const EngineModel& model, const Row& row) {
  auto term = [&](std::optional<LocalTermId> id) {
    return id ? rdf::to_ntriples(model.terms.to_rdf_term(*id)) : std::string("-");
  };
  std::string path = "-";
  if (row.path) {
    auto compiled = compile_engine_path(*row.path, model.shapes_graph, model.terms, model.vocab, 0);
    path = compiled ? display_path(*compiled, model.terms) : "invalid path";
  }
  return "focus=" + term(row.focus) + " path=" + path + " value=" + term(row.value) +
         " component=" + term(row.component) + " shape=" + term(row.shape) +
         " severity=" + term(row.severity);
}

// A report as text: whether it conforms, and its results described and sorted.
struct Report {
  bool conforms = true;
  std::vector<std::string> results;
};

// The expected report of the file's one test, read from the model's copy of the file.
std::optional<Report> expected_report(const EngineModel& model) {
  const ModelGraph& g = model.shapes_graph;
  const EngineVocab& v = model.vocab;
  std::vector<LocalTermId> reports;
  g.subjects(v.type, v.ValidationReport, reports);
  if (reports.size() != 1) return std::nullopt;
  Report expected;
  auto conforms = g.first_object(reports[0], v.conforms);
  expected.conforms = conforms && model.terms.text(*conforms) == std::optional<std::string_view>("true");
  for (const TripleIds& t : g.with_subject_predicate(reports[0], v.sh_result)) {
    Row row{g.first_object(t.o, v.focusNode),       g.first_object(t.o, v.resultPath),
            g.first_object(t.o, v.value),           g.first_object(t.o, v.sourceConstraintComponent),
            g.first_object(t.o, v.sourceShape),     g.first_object(t.o, v.resultSeverity)};
    expected.results.push_back(describe(model, row));
  }
  std::sort(expected.results.begin(), expected.results.end());
  return expected;
}

// The engine's results in the same text, with conformance judged by their severities.
Report report_of(const EngineModel& model, const EngineResults& results) {
  Report report;
  for (const EngineResult& r : results) {
    report.results.push_back(describe(model, {r.focus_node, r.result_path, r.value,
                                              r.source_constraint_component, r.source_shape,
                                              r.result_severity}));
    if (breaks_conformance(model.vocab, r.result_severity)) report.conforms = false;
  }
  std::sort(report.results.begin(), report.results.end());
  return report;
}

std::vector<fs::path> test_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".ttl" || name == "manifest.ttl" || name.ends_with("-data.ttl") ||
        name.ends_with("-shapes.ttl")) {
      continue;
    }
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class CoreReports : public ::testing::TestWithParam<const char*> {};

TEST_P(CoreReports, ResultsMatchTheExpectedReportField_by_field_and_the_native_engine_agrees) {
  std::size_t seen = 0, results_compared = 0;
  for (const fs::path& file : test_files(CORE / GetParam())) {
    ++seen;
    std::string name = std::string(GetParam()) + "/" + file.stem().string();
    SCOPED_TRACE(name);
    auto storage = load_test(file);
    ValidationGraphs graphs = graphs_of(*storage);
    auto run = EngineRun::create(*storage, graphs, default_model_memory_limit());
    if (KNOWN.contains(name)) {
      EXPECT_FALSE(run.has_value()) << "now passes? " << KNOWN.at(name);
      continue;
    }
    ASSERT_TRUE(run.has_value()) << run.error().to_string();
    auto results = run->run();
    ASSERT_TRUE(results.has_value()) << results.error().to_string();
    const EngineModel& model = run->model();
    auto expected = expected_report(model);
    ASSERT_TRUE(expected.has_value()) << "no single expected report";

    auto [conforms, got] = report_of(model, *results);
    EXPECT_EQ(conforms, expected->conforms);
    EXPECT_EQ(got, expected->results);

    auto compiled = native::compile_shapes(*storage, graphs);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().to_string();
    auto report = native::validate_shapes(*compiled, *storage);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->conforms, conforms) << "the engines disagree on conformance";
    EXPECT_EQ(report->results.size(), results->size()) << "the engines disagree on the count";
    results_compared += got.size();
  }
  EXPECT_GT(seen, 0u) << "no test file found under " << (CORE / GetParam());
  if (std::string_view(GetParam()) != "complex") {
    EXPECT_GT(results_compared, 0u);
  }
}

// Whether the file's test expects a failure (mf:result sht:Failure).
bool expects_failure(const EngineModel& model) {
  auto failure = model.terms.find_iri("http://www.w3.org/ns/shacl-test#Failure");
  auto result = model.terms.find_iri("http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#result");
  return failure && result && !model.shapes_graph.with_predicate_object(*result, *failure).empty();
}

class SparqlReports : public ::testing::TestWithParam<const char*> {};

TEST_P(SparqlReports, ResultsMatchTheExpectedReportField_by_field_or_the_run_fails) {
  std::size_t seen = 0;
  for (const fs::path& file : test_files(SPARQL / GetParam())) {
    ++seen;
    SCOPED_TRACE(std::string(GetParam()) + "/" + file.stem().string());
    auto storage = load_test(file);
    auto run = EngineRun::create(*storage, graphs_of(*storage), default_model_memory_limit());
    if (!run) {
      ADD_FAILURE() << run.error().to_string();
      continue;
    }
    auto results = run->run();
    const EngineModel& model = run->model();
    if (expects_failure(model)) {
      EXPECT_FALSE(results.has_value()) << "the run should fail";
      continue;
    }
    ASSERT_TRUE(results.has_value()) << results.error().to_string();
    auto expected = expected_report(model);
    ASSERT_TRUE(expected.has_value()) << "no single expected report";
    auto [conforms, got] = report_of(model, *results);
    EXPECT_EQ(conforms, expected->conforms);
    EXPECT_EQ(got, expected->results);
  }
  EXPECT_GT(seen, 0u) << "no test file found under " << (SPARQL / GetParam());
}

INSTANTIATE_TEST_SUITE_P(W3cSparql, SparqlReports,
                         ::testing::Values("node", "property", "component", "pre-binding"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(W3cCore, CoreReports,
                         ::testing::Values("path", "node", "property", "targets", "misc",
                                           "validation-reports", "complex"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace quarn::shacl::adapted
