#pragma once
// What the evaluator reads: a dataset seen through 64-bit internal ids. Implementations map
// terms to ids and back, answer quad patterns lazily, and list their named graphs. Within
// one request id equality is term equality, so joins, DISTINCT and MINUS work on ids.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <absl/functional/function_ref.h>

#include "rdf/term.h"

namespace quarn::sparql {

using Id = std::uint64_t;

// No term ever has this id: it marks an unbound slot in a solution row.
inline constexpr Id UNBOUND = ~Id{0};

// A failure of the underlying data source (storage, access policy, unknown id). Its text is
// shown to the user unchanged.
struct DatasetError {
  std::string message;
};

struct EncodedQuad {
  Id subject = UNBOUND;
  Id predicate = UNBOUND;
  Id object = UNBOUND;
  std::optional<Id> graph_name;  // none for the default graph
};

// Which graphs a scan reads: the default graph, one named graph, or every named graph
// (never the default graph).
struct GraphSelector {
  enum class Kind : std::uint8_t { DefaultGraph, Named, AnyNamed };
  Kind kind = Kind::DefaultGraph;
  Id graph = UNBOUND;  // for Named

  static GraphSelector default_graph() { return {}; }
  static GraphSelector named(Id g) { return {Kind::Named, g}; }
  static GraphSelector any_named() { return {Kind::AnyNamed, UNBOUND}; }
};

using QuadItem = std::expected<EncodedQuad, DatasetError>;

// A lazy scan. Items may be errors; the evaluator stops at the first one. next() returns
// nothing at the end.
class QuadIterator {
 public:
  virtual ~QuadIterator() = default;
  virtual std::optional<QuadItem> next() = 0;
};

// One probe of a batch: the positions a row binds (nothing = any).
struct Probe {
  std::optional<Id> subject, predicate, object;
};
// Receives the answers of a batch of probes: the probe's position in the batch and one
// item of its scan.
using ProbeSink = absl::FunctionRef<void(std::size_t, QuadItem)>;

class Dataset {
 public:
  virtual ~Dataset() = default;

  // The id of a term. Terms the data does not hold still get an id (stable for the request)
  // so computed values can be joined and compared; such ids match no quad.
  virtual std::expected<Id, DatasetError> internalize(const rdf::Term& term) = 0;
  // The term of an id handed out by this dataset.
  virtual std::expected<rdf::Term, DatasetError> externalize(Id id) = 0;
  // The terms of several ids, each as externalize gives it; a dataset may read them together
  // (ids in increasing order read neighbouring entries). By default one externalize per id.
  virtual std::expected<std::vector<rdf::Term>, DatasetError> externalize_all(std::span<const Id> ids) {
    std::vector<rdf::Term> terms;
    terms.reserve(ids.size());
    for (Id id : ids) {
      auto term = externalize(id);
      if (!term) return std::unexpected(std::move(term.error()));
      terms.push_back(std::move(*term));
    }
    return terms;
  }
  // Quads matching the bound positions (nothing = any) in the selected graphs, in no
  // particular order.
  virtual std::unique_ptr<QuadIterator> quads_for_pattern(std::optional<Id> subject,
                                                          std::optional<Id> predicate,
                                                          std::optional<Id> object,
                                                          GraphSelector graph) = 0;
  // Whether quads_for_probes answers a batch of probes sooner than one scan per probe (a
  // store whose every probe is an index search reads the batch in key order).
  virtual bool probes_in_batches() const { return false; }
  // The items of each probe's scan (as quads_for_pattern gives them), handed to `sink` with
  // the probe's position: one probe's items in its scan's order, ending at its first error
  // item; the probes in any order. A failure of the whole batch is returned.
  virtual std::expected<void, DatasetError> quads_for_probes(std::span<const Probe> probes,
                                                             GraphSelector graph,
                                                             ProbeSink sink);
  // The named graphs a query may range over.
  virtual std::expected<std::vector<Id>, DatasetError> named_graphs() = 0;
  // True when the named graph is part of the dataset.
  virtual std::expected<bool, DatasetError> contains_graph(Id graph) = 0;
  // About how many quads (in any graph) match the bound positions, for datasets that keep
  // counts; nothing otherwise. It only guides the order of joins.
  virtual std::optional<std::uint64_t> estimate_count(std::optional<Id> /*subject*/,
                                                      std::optional<Id> /*predicate*/,
                                                      std::optional<Id> /*object*/) {
    return std::nullopt;
  }
};

}  // namespace quarn::sparql
