#pragma once
// QueryOutcome: the answer to one query: solutions (variable names in projection order and a
// sequence of rows, one optional term per variable), a boolean (ASK), or a graph (triples of
// CONSTRUCT and DESCRIBE). The sequences are lazy: they read the store through the request's
// QueryView while they are pulled, so the caller keeps the view (and the store lock) until it
// has consumed them. An item may be an error; the first one ends the sequence.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "rdf/term.h"
#include "sparql/eval/evaluator.h"

namespace quarn::engine {

using SolutionStream = sparql::ResultStream<sparql::Solution>;
using TripleStream = sparql::ResultStream<rdf::Triple>;

struct QueryOutcome {
  struct Solutions {
    std::shared_ptr<const std::vector<std::string>> variables;
    std::unique_ptr<SolutionStream> rows;
  };
  struct Boolean {
    bool value = false;
  };
  struct Graph {
    std::unique_ptr<TripleStream> triples;
  };
  std::variant<Solutions, Boolean, Graph> value;
};

}  // namespace quarn::engine
