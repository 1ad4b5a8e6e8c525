#pragma once
// Quad templates filled in from one solution: the DELETE and INSERT templates of an update
// (and any other template over solutions of a variable table). A template quad whose
// variable the solution leaves unbound, or whose filled-in term may not stand in its
// position, yields nothing for that solution. Each blank node of a template stands for a
// fresh blank node per solution: the same label within one solution is one node, and no two
// solutions (nor two instantiators) share a node.
#include <optional>
#include <string>
#include <vector>

#include "rdf/term.h"
#include "sparql/algebra/update.h"
#include "sparql/algebra/variable_table.h"
#include "sparql/eval/evaluator.h"
#include "util/hash_tables.h"
#include "util/random.h"

namespace quarn::sparql {

class TemplateInstantiator {
 public:
  explicit TemplateInstantiator(const VariableTable& variables) : variables_(variables) {}

  // Starts a new solution: template blank nodes get fresh nodes from here on.
  void begin_solution() { fresh_.clear(); }

  // The quad of `pattern` under `solution` (one entry per variable-table slot), or nothing.
  // A graph may be an IRI, or a blank node when `blank_graphs` is set (a delete template
  // can name the blank-node graphs that stored data has).
  std::optional<rdf::Quad> instantiate(const QuadPattern& pattern, const Solution& solution,
                                       bool blank_graphs);

 private:
  std::optional<rdf::Term> term_of(const TermPattern& pattern, const Solution& solution);
  std::optional<rdf::Term> triple_term_of(const TriplePattern& pattern, const Solution& solution);
  rdf::Term fresh_blank_node(const std::string& label);

  const VariableTable& variables_;
  util::HashMap<std::string, rdf::Term> fresh_;
  util::Random random_;
};

}  // namespace quarn::sparql
