#pragma once
// Readers for the expected results of SPARQL evaluation tests: the XML (.srx), JSON (.srj)
// and TSV (.tsv) result formats, and result sets written in RDF with the rs: vocabulary.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "rdf/term.h"

namespace quarn::conformance {

struct ResultTable {
  std::vector<std::string> variables;
  // One entry per solution: (variable, term) for each bound variable.
  std::vector<std::vector<std::pair<std::string, rdf::Term>>> solutions;
  // Whether the solutions are in the answer's order: the result formats' document order, or
  // an RDF result set whose solutions carry rs:index.
  bool ordered = true;
};

// A boolean (ASK) or a table of solutions.
struct ExpectedResults {
  std::optional<bool> boolean;
  ResultTable table;
};

std::expected<ExpectedResults, std::string> read_srx(const std::string& path);
std::expected<ExpectedResults, std::string> read_srj(const std::string& path);
// Tab-separated: a header of ?names, then one line per solution with each term in Turtle
// syntax (an empty cell is unbound).
std::expected<ExpectedResults, std::string> read_tsv(const std::string& path);
// An rs:ResultSet graph; nothing when the triples hold none (a plain RDF graph).
std::optional<ExpectedResults> read_rdf_result_set(const std::vector<rdf::Triple>& triples);

}  // namespace quarn::conformance
