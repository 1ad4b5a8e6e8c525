#pragma once
// QueryView: the dataset of one request over a Storage, with the request's compiled policy
// applied to every scanned quad. It hands out store ids for known terms and request-local
// (Ephemeral) ids for terms the store lacks, so id equality is term equality within the
// request; it caches decoded dictionary terms and the ids of known terms. The SPARQL
// evaluator reads it through the Dataset interface; the query's FROM / FROM NAMED are
// applied on top by the evaluator.
//
// A view borrows the storage and the compiled policy; both must outlive it, and nothing may
// write to the storage while a scan from it is alive.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/term_id.h"
#include "engine/error/view_error.h"
#include "engine/policy/compiled_policy.h"
#include "engine/view/policy_filter.h"
#include "engine/policy/read_decider.h"
#include "rdf/term.h"
#include "rdf/term_table.h"
#include "sparql/dataset.h"
#include "store/storage.h"
#include "util/cancel_flag.h"
#include "util/hash_tables.h"

namespace quarn::engine {

// The graphs graph_quads reads: every graph, every named graph, the default graph, or one
// named graph.
struct AllGraphs {};
struct NamedGraphs {};
struct DefaultGraph {};
using GraphTarget = std::variant<AllGraphs, NamedGraphs, DefaultGraph, rdf::Term>;

class QueryView final : public sparql::Dataset {
 public:
  static constexpr std::size_t DECODE_CACHE_LIMIT = 262144;
  static constexpr std::size_t ENCODE_CACHE_LIMIT = 65536;

  // `cancel`, when given, is handed to the evaluations that read through this view.
  QueryView(const store::Storage& storage, const CompiledPolicy& access,
            util::CancelFlag* cancel = nullptr)
      : storage_(storage), access_(access), cancel_(cancel), decider_(storage, access) {}
  QueryView(const QueryView&) = delete;
  QueryView& operator=(const QueryView&) = delete;

  const store::Storage& storage() const { return storage_; }
  const CompiledPolicy& access() const { return access_; }
  util::CancelFlag* cancel() const { return cancel_; }

  // ---- terms
  // The store id of a known term, otherwise the request's ephemeral id for it.
  std::expected<core::TermId, ViewError> encode_term(const rdf::Term& term);
  // The term of an id; nothing when the id names no term.
  store::StorageResult<std::optional<rdf::Term>> decode_term(core::TermId id);

  // ---- scans (every item an allowed quad or a ViewError)
  // One named graph (skipped without touching the store when the policy closes it), the
  // default graph, or every named graph.
  PolicyFilter quads_for_pattern(std::optional<core::TermId> subject,
                                 std::optional<core::TermId> predicate,
                                 std::optional<core::TermId> object, store::GraphSelector graph);
  PolicyFilter object_range_scan(std::optional<core::TermId> subject,
                                 std::optional<core::TermId> predicate, core::TermId lowest,
                                 core::TermId highest, store::GraphSelector graph);
  // The named graphs holding at least one quad the principal may read. Under fail-closed, a
  // graph whose quads are all refused is AccessDenied instead of being left out.
  std::expected<std::vector<core::TermId>, ViewError> visible_named_graphs();
  // Whether named graph g shows at least one readable quad (the first scanned item decides).
  std::expected<bool, ViewError> has_graph(core::TermId graph);
  // The readable quads of the target, as stored (not decoded), in scan order (CLEAR and DROP). A refused
  // quad fails the whole operation with AccessDenied. Stops early, with the quads read so
  // far, once the view's cancel flag says stop: the caller reads the flag.
  std::expected<std::vector<store::EncodedQuad>, ViewError> graph_quads(const GraphTarget& target);

  // Quads left out silently so far, and scans started.
  std::uint64_t hidden_quads() const { return hidden_; }
  std::uint64_t scans() const { return scans_; }
  std::size_t decode_cache_size() const { return decode_cache_.size(); }

  // ---- sparql::Dataset
  std::expected<sparql::Id, sparql::DatasetError> internalize(const rdf::Term& term) override;
  std::expected<rdf::Term, sparql::DatasetError> externalize(sparql::Id id) override;
  // Reads the dictionary terms no cache holds with one call to the storage.
  std::expected<std::vector<rdf::Term>, sparql::DatasetError> externalize_all(
      std::span<const sparql::Id> ids) override;
  std::unique_ptr<sparql::QuadIterator> quads_for_pattern(std::optional<sparql::Id> subject,
                                                          std::optional<sparql::Id> predicate,
                                                          std::optional<sparql::Id> object,
                                                          sparql::GraphSelector graph) override;
  bool probes_in_batches() const override { return storage_.batches_probes(); }
  // The store's batch, each quad through the policy as a scan's would go.
  std::expected<void, sparql::DatasetError> quads_for_probes(std::span<const sparql::Probe> probes,
                                                             sparql::GraphSelector graph,
                                                             sparql::ProbeSink sink) override;
  std::expected<std::vector<sparql::Id>, sparql::DatasetError> named_graphs() override;
  std::expected<bool, sparql::DatasetError> contains_graph(sparql::Id graph) override;
  // From the store's counters alone, never a scan: the predicate's quad count (all quads when
  // the predicate is free), cut to at most SUBJECT_MATCHES (SUBJECT_PREDICATE_MATCHES with the
  // predicate) for a bound subject and to a 1/OBJECT_SELECTIVITY share (at least one) for a
  // bound object; 0 when a bound term is not in the store or the predicate has no quads.
  // Quads the policy hides are counted too: the figure only orders joins.
  std::optional<std::uint64_t> estimate_count(std::optional<sparql::Id> subject,
                                              std::optional<sparql::Id> predicate,
                                              std::optional<sparql::Id> object) override;

  // A subject rarely has more quads than this, nor more values of one predicate than that.
  static constexpr std::uint64_t SUBJECT_MATCHES = 16;
  static constexpr std::uint64_t SUBJECT_PREDICATE_MATCHES = 2;
  // The share of a predicate's quads one object value is taken to have.
  static constexpr std::uint64_t OBJECT_SELECTIVITY = 100;

 private:
  // A closed-graph answer for a scan of named graph g, or nothing when g must be scanned.
  std::optional<PolicyFilter> gated(const store::GraphSelector& graph);
  PolicyFilter filter(store::QuadIter scan);
  // decode_term; a term read from the store is kept in the decode cache only when `keep`.
  store::StorageResult<std::optional<rdf::Term>> decode(core::TermId id, bool keep);

  const store::Storage& storage_;
  const CompiledPolicy& access_;
  util::CancelFlag* cancel_;
  ReadDecider decider_;
  // The terms the request computed that the store does not hold, by ephemeral id: compact,
  // so that a query computing millions of them neither pauses long to grow the table nor to
  // drop it when it ends or is stopped.
  rdf::TermTable ephemeral_;
  // Terms read from the store, each id's at its place in decoded_: kept compactly, so that
  // emptying the cache when it is full, or with the request, frees a few blocks.
  std::optional<rdf::TermTable> decoded_{std::in_place};
  util::HashMap<core::TermId, std::uint32_t, core::TermIdHash> decode_cache_;
  // Store ids of terms encoded so far (terms the store holds only), each term's id at its
  // place in encoded_terms_: kept compactly, so that dropping them frees a few blocks.
  std::optional<rdf::TermTable> encoded_terms_{std::in_place};
  std::vector<core::TermId> encoded_ids_;
  std::uint64_t hidden_ = 0;
  std::uint64_t scans_ = 0;
};

}  // namespace quarn::engine
