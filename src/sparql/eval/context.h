#pragma once
// What one evaluation request keeps: the dataset, the decode cache, compiled regular
// expressions, the random source, the fixed NOW, the base IRI and blank-node labelling.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rdf/iri.h"
#include "sparql/dataset.h"
#include "sparql/eval/config.h"
#include "sparql/eval/error.h"
#include "sparql/eval/value.h"
#include "sparql/functions/regex.h"
#include "util/hash_tables.h"
#include "util/random.h"

namespace quarn::sparql {

struct GraphPattern;
using Row = std::vector<Id>;

// Terms of ids, decoded once per request. Pointers handed out stay valid until trim()
// empties the cache; trim() does nothing while an expression is being evaluated (an EXISTS
// inside it runs operators that trim), so values borrowed by that expression stay valid.
// Entries live in chunks that are allocated once and reused after a trim, so caching a
// term allocates nothing beyond the term's own text.
//
// A request drops its cache when it ends, each entry's strings one by one: at MAX_ENTRIES
// that takes a few milliseconds, so that a stopped request raises soon. A term that no longer
// fits is decoded again from the dataset, whose own cache keeps terms compactly.
class TermCache {
 public:
  static constexpr std::size_t MAX_ENTRIES = 65536;

  explicit TermCache(Dataset& dataset) : dataset_(dataset) {}

  std::expected<const CachedTerm*, EvalError> get(Id id);
  // The typed value of an id's term; a term that is not cached yet is decoded without being
  // kept (for callers that read each term once, such as a sum, where caching only adds work).
  std::expected<xsd::TypedValue, EvalError> typed_value_once(Id id);
  // typed_value_once of each id, the terms not cached read from the dataset together.
  std::expected<std::vector<xsd::TypedValue>, EvalError> typed_values_once(std::span<const Id> ids);
  // Caches the terms of ids not cached yet, read from the dataset together (one batch of
  // reads in place of one read per later get); nothing when they would overfill the cache.
  // The thread's current cancel flag stops it early (the caller's next step fails).
  std::expected<void, EvalError> prefetch(std::span<const Id> ids);
  std::expected<Id, EvalError> intern(const rdf::Term& term);
  // Empties the cache wholesale once it holds too many terms. Called between rows.
  void trim() {
    if (index_.size() >= MAX_ENTRIES && pinned_ == 0) {
      index_.clear();
      chunk_ = 0;
      offset_ = 0;
    }
  }

  // Keeps the cache from being emptied for as long as it lives.
  class Pin {
   public:
    explicit Pin(TermCache& cache) : cache_(cache) { ++cache_.pinned_; }
    ~Pin() { --cache_.pinned_; }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

   private:
    TermCache& cache_;
  };

 private:
  // Ids a prefetch looks at, and terms it reads, between two looks at the cancel flag.
  static constexpr std::size_t PREFETCH_PIECE = 16384;

  // Chunks grow from 64 entries to 1024, so that a request reading a few terms makes few.
  static std::size_t chunk_size(std::size_t chunk) { return std::size_t{64} << std::min<std::size_t>(chunk, 4); }
  // The next unused entry.
  CachedTerm& fresh_entry();

  Dataset& dataset_;
  util::HashMap<Id, CachedTerm*> index_;
  std::vector<std::unique_ptr<CachedTerm[]>> chunks_;
  std::size_t chunk_ = 0;   // the chunk the next entry goes to
  std::size_t offset_ = 0;  // its first unused entry
  int pinned_ = 0;
};

class EvalContext {
 public:
  EvalContext(Dataset& dataset, const EvaluatorConfig& config,
              std::optional<rdf::BaseIri> base = std::nullopt);

  Dataset& dataset;
  const EvaluatorConfig& config;
  TermCache terms;
  xsd::RegexCache regexes;
  util::Random random;
  // One instant for the whole request: the clock is read when the context is made, and the
  // term built on the first call.
  const rdf::Term& now();
  const std::optional<rdf::BaseIri> base;

  // One step of a loop that may run long (a scanned quad, a joined or filtered row, a path
  // node): fails with INTERRUPTED once the configuration's cancel flag is set.
  std::expected<void, EvalError> step() {
    if (cancel_.step()) [[unlikely]] return std::unexpected(EvalError{INTERRUPTED});
    return {};
  }

  // Evaluates EXISTS { pattern } for a row; installed by the operator builder (a standalone
  // expression has none, and EXISTS is refused when it is prepared).
  std::function<std::expected<bool, EvalError>(const GraphPattern&, const Row&)> exists;
  // The active graph that EXISTS patterns match in; set by the operator evaluating the
  // expression.
  GraphSelector exists_graph;

  // Blank nodes made by BNODE: a fresh label per call, and per solution one label per
  // argument string.
  void begin_solution() { solution_labels_.clear(); }
  rdf::Term fresh_blank_node();
  rdf::Term blank_node_for(const std::string& key);

 private:
  const std::string& label_prefix();

  util::CancelCheck cancel_;
  std::int64_t start_micros_;  // the request's instant, in microseconds since the epoch
  std::optional<rdf::Term> now_;
  std::string label_prefix_;  // made on the first blank node
  std::uint64_t label_counter_ = 0;
  util::HashMap<std::string, std::string> solution_labels_;
};

}  // namespace quarn::sparql
