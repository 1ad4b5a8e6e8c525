// Runs the W3C SPARQL query evaluation tests of the evaluator's folders: each test's data is
// loaded into an in-memory dataset (qt:graphData files as named graphs under their IRIs), the
// query is parsed and evaluated, and the results are compared with the expected ones up to
// blank-node renaming. Solutions compare as a multiset; numeric literals compare by their
// canonical form; under ORDER BY the values of its variables come in the expected order. The
// SPARQL 1.0 suite runs on its own when asked for.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "common/isomorphism.h"
#include "common/known_failures.h"
#include "common/manifest.h"
#include "common/summary.h"
#include "rdf/language_tag.h"
#include "rdf/ntriples.h"
#include "result_readers.h"
#include "sparql/eval/evaluator.h"
#include "sparql/memory_dataset.h"
#include "sparql/parser/parse.h"
#include "xsd/datatype.h"
#include "xsd/lexical.h"

namespace conf = quarn::conformance;
namespace io = quarn::io;
namespace rdf = quarn::rdf;
namespace sparql = quarn::sparql;

namespace {

constexpr std::string_view PUBLISHED = "https://w3c.github.io/rdf-tests/";
constexpr std::string_view QT = "http://www.w3.org/2001/sw/DataAccess/tests/test-query#";

// The folders of the SPARQL 1.1 and 1.2 suites, run together.
constexpr const char* FOLDERS[] = {
    "sparql11/aggregates", "sparql11/bind",           "sparql11/bindings",
    "sparql11/cast",       "sparql11/construct",      "sparql11/csv-tsv-res",
    "sparql11/entailment", "sparql11/exists",         "sparql11/json-res",
    "sparql11/service",
    "sparql11/functions",  "sparql11/grouping",       "sparql11/negation",
    "sparql11/project-expression", "sparql11/property-path", "sparql11/subquery",
    "sparql12/grouping",   "sparql12/expression",     "sparql12/lang-basedir",
    "sparql12/eval-triple-terms", "sparql12/codepoint-escapes", "sparql12/rdf11",
};

// The evaluation folders of the SPARQL 1.0 suite, run when asked for by "sparql10".
constexpr const char* SPARQL10_FOLDERS[] = {
    "sparql10/algebra",      "sparql10/ask",          "sparql10/basic",
    "sparql10/bnode-coreference", "sparql10/boolean-effective-value", "sparql10/bound",
    "sparql10/cast",         "sparql10/construct",    "sparql10/dataset",
    "sparql10/distinct",     "sparql10/expr-builtin", "sparql10/expr-equals",
    "sparql10/expr-ops",     "sparql10/graph",        "sparql10/i18n",
    "sparql10/open-world",   "sparql10/optional",     "sparql10/optional-filter",
    "sparql10/reduced",      "sparql10/regex",        "sparql10/solution-seq",
    "sparql10/sort",         "sparql10/triple-match", "sparql10/type-promotion",
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Numeric literals in canonical form, so 2.0 and 2.00 compare equal as decimals; language
// tags in lower case, as tags compare without regard to case.
rdf::Term normalise(const rdf::Term& t) {
  if (t.is_triple())
    return rdf::Term::triple(normalise(t.triple().subject), normalise(t.triple().predicate),
                             normalise(t.triple().object));
  if (t.is_literal() && t.has_language())
    return rdf::Term::lang_literal(t.value(), rdf::lowercase_language_tag(t.language()), t.direction());
  if (!t.is_literal()) return t;
  auto dt = quarn::xsd::datatype_from_iri(t.datatype());
  if (!dt || !quarn::xsd::is_numeric(*dt)) return t;
  auto canonical = quarn::xsd::canonical_lexical(*dt, t.value());
  if (!canonical) return t;
  return rdf::Term::typed_literal(*canonical, t.datatype());
}

// A solution table as quads: each solution is a blank node with one quad per binding, so
// graph isomorphism compares the solutions as a multiset up to blank-node renaming. With
// `lax` (a test of lax cardinality, where REDUCED may keep any number of copies) each
// solution counts once.
std::vector<rdf::Quad> table_quads(const conf::ResultTable& table, bool lax) {
  std::vector<rdf::Quad> out;
  std::size_t n = 0;
  std::set<std::vector<std::pair<std::string, rdf::Term>>> seen;
  for (const auto& solution : table.solutions) {
    if (lax) {
      auto sorted = solution;
      std::ranges::sort(sorted);
      if (!seen.insert(std::move(sorted)).second) continue;
    }
    rdf::Term node = rdf::Term::blank_node("solution" + std::to_string(n++));
    out.push_back({node, rdf::Term::iri("urn:test:solution"), rdf::Term::literal(""), {}});
    for (const auto& [var, term] : solution)
      out.push_back({node, rdf::Term::iri("urn:test:var:" + var), normalise(term), {}});
  }
  return out;
}

// The plain variables of the query's ORDER BY, which both answers must list in the same
// order; none when the query has no ORDER BY (or orders by expressions only).
std::vector<std::string> order_variables(const sparql::Query& query) {
  const sparql::GraphPattern* p = &query.pattern;
  while (true) {
    if (auto* s = std::get_if<sparql::SlicePattern>(&p->node)) p = &*s->inner;
    else if (auto* d = std::get_if<sparql::DistinctPattern>(&p->node)) p = &*d->inner;
    else if (auto* r = std::get_if<sparql::ReducedPattern>(&p->node)) p = &*r->inner;
    else if (auto* j = std::get_if<sparql::ProjectPattern>(&p->node)) p = &*j->inner;
    else break;
  }
  std::vector<std::string> out;
  if (auto* o = std::get_if<sparql::OrderByPattern>(&p->node))
    for (const sparql::OrderCondition& c : o->conditions)
      if (auto* v = std::get_if<sparql::Variable>(&c.expression.node)) out.push_back(v->name);
  return out;
}

// The values of `variables` solution by solution ("" unbound, blank nodes all alike), for
// comparing the order of two answers.
std::vector<std::string> order_keys(const conf::ResultTable& table,
                                    const std::vector<std::string>& variables) {
  std::vector<std::string> out;
  for (const auto& solution : table.solutions) {
    std::string key;
    for (const std::string& name : variables) {
      auto it = std::ranges::find(solution, name, &std::pair<std::string, rdf::Term>::first);
      if (it != solution.end())
        key += it->second.is_blank_node() ? "_:" : rdf::to_ntriples(normalise(it->second));
      key += " | ";
    }
    out.push_back(std::move(key));
  }
  return out;
}

std::vector<rdf::Quad> graph_quads(const std::vector<rdf::Triple>& triples) {
  std::vector<rdf::Quad> out;
  for (const auto& t : triples) out.push_back({normalise(t.subject), t.predicate, normalise(t.object), {}});
  return out;
}

std::string describe(const std::vector<rdf::Quad>& quads) {
  std::string out;
  for (const auto& q : quads) out += rdf::to_nquads(q) + "\n";
  return out;
}

struct Actual {
  std::optional<bool> boolean;
  std::optional<conf::ResultTable> table;
  std::vector<rdf::Triple> graph;
};

std::expected<Actual, std::string> evaluate(const sparql::Query& query, sparql::Dataset& data) {
  sparql::EvaluatorConfig config;
  auto results = sparql::evaluate_query(query, data, config);
  if (!results) return std::unexpected("evaluation failed: " + results.error().message);
  Actual out;
  if (results->form == sparql::QueryForm::Ask) {
    out.boolean = results->boolean;
  } else if (results->solutions) {
    conf::ResultTable table;
    table.variables = results->variables;
    while (auto item = results->solutions->next()) {
      if (!*item) return std::unexpected("evaluation failed: " + item->error().message);
      auto& row = table.solutions.emplace_back();
      for (std::size_t i = 0; i < (*item)->size(); ++i)
        if ((**item)[i]) row.emplace_back(results->variables[i], *(**item)[i]);
    }
    out.table = std::move(table);
  } else {
    while (auto item = results->triples->next()) {
      if (!*item) return std::unexpected("evaluation failed: " + item->error().message);
      out.graph.push_back(std::move(**item));
    }
  }
  return out;
}

io::RdfFormat format_of(const std::string& path) {
  return io::format_from_path(path).value_or(io::RdfFormat::Turtle);
}

// A term with the blank nodes of data file number `file` made that file's own: two files
// never share a blank node, whatever labels they write.
rdf::Term of_file(const rdf::Term& t, std::size_t file) {
  if (t.is_blank_node()) return rdf::Term::blank_node("f" + std::to_string(file) + "_" + t.value());
  if (t.is_triple())
    return rdf::Term::triple(of_file(t.triple().subject, file), of_file(t.triple().predicate, file),
                             of_file(t.triple().object, file));
  return t;
}

// Nothing when the test passes, otherwise what went wrong.
std::optional<std::string> run_test(const conf::Manifest& m, const conf::ManifestEntry& entry,
                                    const std::string& root_iri, const std::string& root_path) {
  if (!entry.action || !entry.result) return "the entry has no action or result";
  auto path_of = [&](const rdf::Term& t) { return conf::local_path(t.value(), root_iri, root_path); };
  const rdf::Term* query_iri = m.graph.object(*entry.action, std::string(QT) + "query");
  if (!query_iri) return "the action names no query";
  sparql::MemoryDataset data;
  std::size_t files = 0;
  // Loads a data file into the graphs it names, or all of it into the graph `graph`.
  auto load = [&](const std::string& path, const std::string& iri,
                  const std::optional<rdf::Term>& graph) -> std::optional<std::string> {
    auto quads = conf::read_rdf_file(path, format_of(path), iri);
    if (!quads) return "data unreadable: " + quads.error();
    ++files;
    for (auto& q : *quads) {
      std::optional<rdf::Term> name = graph;
      if (!graph && q.graph_name) name = of_file(*q.graph_name, files);
      data.add(rdf::Quad{of_file(q.subject, files), q.predicate, of_file(q.object, files), name});
    }
    return std::nullopt;
  };
  for (const rdf::Term& file : m.graph.objects(*entry.action, std::string(QT) + "data"))
    if (auto failure = load(path_of(file), file.value(), std::nullopt)) return failure;
  for (const rdf::Term& file : m.graph.objects(*entry.action, std::string(QT) + "graphData"))
    if (auto failure = load(path_of(file), file.value(), file)) return failure;
  auto query = sparql::parse_query(read_file(path_of(*query_iri)), query_iri->value());
  if (!query) return "query rejected: " + query.error().to_string();
  // A test without data names its files in FROM and FROM NAMED: each is loaded once as the
  // graph of that name, which the query's dataset then takes.
  if (query->dataset) {
    const sparql::QueryDataset& dataset = *query->dataset;
    std::set<std::string> graphs(dataset.default_graphs.begin(), dataset.default_graphs.end());
    if (dataset.named_graphs) graphs.insert(dataset.named_graphs->begin(), dataset.named_graphs->end());
    for (const std::string& graph : graphs) {
      std::string path = conf::local_path(graph, root_iri, root_path);
      if (path.empty()) continue;
      if (auto failure = load(path, graph, rdf::Term::iri(graph))) return failure;
    }
  }
  auto actual = evaluate(*query, data);
  if (!actual) return actual.error();

  const std::string result_path = path_of(*entry.result);
  conf::ExpectedResults expected;
  std::vector<rdf::Triple> expected_graph;
  bool expect_graph = false;
  if (result_path.ends_with(".srx") || result_path.ends_with(".srj") || result_path.ends_with(".tsv")) {
    auto read = result_path.ends_with(".srx")   ? conf::read_srx(result_path)
                : result_path.ends_with(".srj") ? conf::read_srj(result_path)
                                                : conf::read_tsv(result_path);
    if (!read) return "expected results unreadable: " + read.error();
    expected = std::move(*read);
  } else {
    auto quads = conf::read_rdf_file(result_path, format_of(result_path), entry.result->value());
    if (!quads) return "expected results unreadable: " + quads.error();
    for (auto& q : *quads) expected_graph.push_back({q.subject, q.predicate, q.object});
    if (auto set = conf::read_rdf_result_set(expected_graph)) {
      expected = std::move(*set);
    } else {
      expect_graph = true;
    }
  }

  if (expected.boolean) {
    if (actual->boolean != expected.boolean) return "boolean result differs";
    return std::nullopt;
  }
  std::vector<rdf::Quad> got, want;
  if (expect_graph) {
    got = graph_quads(actual->graph);
    want = graph_quads(expected_graph);
  } else {
    if (!actual->table) return "the query gave no solutions table";
    const rdf::Term* cardinality =
        m.graph.object(entry.subject, std::string(conf::MF) + "resultCardinality");
    bool lax = cardinality && cardinality->value() == std::string(conf::MF) + "LaxCardinality";
    got = table_quads(*actual->table, lax);
    want = table_quads(expected.table, lax);
  }
  if (!conf::isomorphic(got, want))
    return "results differ:\n" + describe(got) + "expected:\n" + describe(want);
  std::vector<std::string> order = order_variables(*query);
  if (!expect_graph && expected.table.ordered && !order.empty() &&
      order_keys(*actual->table, order) != order_keys(expected.table, order))
    return "the solutions are not in the order of ORDER BY";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string_view(argv[3]) == "sparql10")) {
    std::fprintf(stderr, "usage: %s <conformance folder> <known failures file> [sparql10]\n",
                 argv[0]);
    return 2;
  }
  std::span<const char* const> folders = FOLDERS;
  if (argc == 4) folders = SPARQL10_FOLDERS;
  std::string folder = argv[1];
  auto known = conf::KnownFailures::load(argv[2]);
  if (!known) {
    std::fprintf(stderr, "%s\n", known.error().c_str());
    return 2;
  }
  conf::Summary summary(std::move(*known));
  for (const char* suite : folders) {
    std::string relative = std::string("sparql/") + suite + "/manifest.ttl";
    std::string root_path = folder + "/rdf-tests/" + relative;
    std::string root_iri = std::string(PUBLISHED) + relative;
    auto manifests = conf::read_manifests(root_path, root_iri);
    if (!manifests) {
      std::fprintf(stderr, "reading %s: %s\n", root_path.c_str(), manifests.error().c_str());
      return 2;
    }
    const conf::Manifest& m = manifests->front();
    for (const conf::ManifestEntry& entry : m.entries) {
      if (entry.type != std::string(conf::MF) + "QueryEvaluationTest") {
        summary.skip(suite, entry.id, entry.name, "test type " + entry.type + " not run here");
        continue;
      }
      if (auto failure = run_test(m, entry, root_iri, root_path))
        summary.fail(suite, entry.id, entry.name, *failure);
      else
        summary.pass(suite, entry.id, entry.name);
    }
  }
  return summary.finish();
}
