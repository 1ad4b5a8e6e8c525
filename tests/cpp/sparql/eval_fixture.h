#pragma once
// Helpers for the evaluator tests: short term constructors and running query text over an
// in-memory dataset, with results written in N-Triples form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rdf/ntriples.h"
#include "rdf/vocab.h"
#include "sparql/eval/evaluator.h"
#include "sparql/memory_dataset.h"
#include "sparql/parser/parse.h"

namespace quarn::sparql::testing {

inline rdf::Term iri(const std::string& local) { return rdf::Term::iri("http://e/" + local); }
inline rdf::Term lit(const std::string& text) { return rdf::Term::literal(text); }
inline rdf::Term typed(const std::string& text, std::string_view dt) {
  return rdf::Term::typed_literal(text, std::string(dt));
}
inline rdf::Term integer(long long v) { return typed(std::to_string(v), rdf::ns::XSD_INTEGER); }

// The rows in byte order, for answers whose order the query leaves open.
inline std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Each solution as "name=term name=term" over the projected variables (unbound ones left
// out), in result order; an error ends the list with "error: <message>".
inline std::vector<std::string> select(Dataset& data, const std::string& text,
                                       const EvaluatorConfig& config = {},
                                       std::span<const FixedBinding> fixed = {}) {
  auto query = parse_query(
      "PREFIX : <http://e/> PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> " + text);
  EXPECT_TRUE(query.has_value()) << (query ? "" : query.error().to_string());
  if (!query) return {};
  auto results = evaluate_query(*query, data, config, fixed);
  if (!results) return {"error: " + results.error().message};
  std::vector<std::string> out;
  while (auto item = results->solutions->next()) {
    if (!*item) {
      out.push_back("error: " + item->error().message);
      break;
    }
    std::string row;
    for (std::size_t i = 0; i < (*item)->size(); ++i) {
      if (!(**item)[i]) continue;
      if (!row.empty()) row += ' ';
      row += results->variables[i] + "=" + rdf::to_ntriples(*(**item)[i]);
    }
    out.push_back(row);
  }
  return out;
}

// The value bound to ?r by `SELECT (expr AS ?r) {}`, in N-Triples form, or "error" when the
// expression fails (leaving ?r unbound).
inline std::string eval_expression(const std::string& expr, const EvaluatorConfig& config = {}) {
  MemoryDataset empty;
  auto rows = select(empty, "SELECT (" + expr + " AS ?r) {}", config);
  if (rows.size() != 1) return "no solution";
  if (rows[0].empty()) return "error";
  return rows[0].substr(2);  // drop "r="
}

}  // namespace quarn::sparql::testing
