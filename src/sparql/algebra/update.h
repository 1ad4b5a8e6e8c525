#pragma once
// A parsed update request: an ordered list of operations of seven kinds. ADD, COPY, MOVE,
// WITH and DELETE WHERE arrive already rewritten into these kinds.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rdf/term.h"
#include "sparql/algebra/graph_pattern.h"
#include "sparql/algebra/query.h"

namespace quarn::sparql {

// A template quad: the triple pattern and its graph (an IRI or a variable; absent for the
// default graph).
struct QuadPattern {
  TermPattern subject;
  TermPattern predicate;
  TermPattern object;
  std::optional<TermPattern> graph;
};

// Ground quads. Blank nodes keep the label written in the request; anonymous ones carry
// a generated label that is unique across requests.
struct InsertDataOperation {
  std::vector<rdf::Quad> quads;
};

// Ground quads without blank nodes.
struct DeleteDataOperation {
  std::vector<rdf::Quad> quads;
};

// DELETE { ... } INSERT { ... } USING ... WHERE { ... }. Delete templates hold no blank
// nodes; blank nodes of insert templates stand for fresh ones per solution.
struct DeleteInsertOperation {
  std::vector<QuadPattern> delete_templates;
  std::vector<QuadPattern> insert_templates;
  std::optional<QueryDataset> dataset;  // USING / USING NAMED, or the graph of WITH
  GraphPattern pattern;
  VariableTable variables;  // of the pattern and the templates
};

struct LoadOperation {
  bool silent = false;
  std::string source;
  std::optional<std::string> destination;  // INTO GRAPH; absent = default graph
};

struct GraphTarget {
  enum class Kind : std::uint8_t { Graph, Default, Named, All };
  Kind kind = Kind::Default;
  std::string iri;  // for Graph
};

struct ClearOperation {
  bool silent = false;
  GraphTarget target;
};

struct CreateOperation {
  bool silent = false;
  std::string graph;
};

struct DropOperation {
  bool silent = false;
  GraphTarget target;
};

using UpdateOperation =
    std::variant<InsertDataOperation, DeleteDataOperation, DeleteInsertOperation,
                 LoadOperation, ClearOperation, CreateOperation, DropOperation>;

struct Update {
  std::optional<std::string> base_iri;
  std::vector<UpdateOperation> operations;
};

}  // namespace quarn::sparql
