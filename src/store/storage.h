#pragma once
// Storage: the one interface through which the rest of the system reads and writes a store
// (terms, quads, named graphs, counters, commit scopes, bulk loading, flush, checkpoints).
// Implemented by MemoryStorage and RocksStorage. The object does no locking of its own:
// callers hold the store's read lock around the const operations and its write lock around
// every other one, and drop every QuadIter before the next write.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/functional/function_ref.h>

#include "core/term_id.h"
#include "rdf/term.h"
#include "store/encoded_quad.h"
#include "store/quad_iter.h"
#include "store/storage_error.h"

namespace quarn::store {

using TermCallback = std::function<StorageResult<void>(core::TermId, const rdf::Term&)>;

// One probe of a batch: the positions it binds (nothing = any).
struct Probe {
  std::optional<core::TermId> subject, predicate, object;
};
// Receives the answers of a batch of probes: the probe's position in the batch and a quad.
using ProbeSink = absl::FunctionRef<void(std::size_t, const EncodedQuad&)>;
// Receives a run of the quads of a whole-graph read.
using QuadRunSink = absl::FunctionRef<StorageResult<void>(std::span<const EncodedQuad>)>;

class Storage {
 public:
  virtual ~Storage() = default;

  // Debug print: the implementation's type name and fields.
  virtual void debug_print(std::ostream& out) const = 0;

  // Terms. intern creates a dictionary entry when the term has none; inline literals and
  // well-known IRIs keep their fixed ids. lookup and lookup_all never create anything.
  virtual StorageResult<core::TermId> intern(const rdf::Term& term) = 0;
  virtual StorageResult<std::optional<core::TermId>> lookup(const rdf::Term& term) const = 0;
  virtual StorageResult<std::vector<std::optional<core::TermId>>> lookup_all(
      std::span<const rdf::Term> terms) const = 0;
  // The term of an id, or nothing when the id names no term in this store.
  virtual StorageResult<std::optional<rdf::Term>> decode(core::TermId id) const = 0;
  // The terms of several ids, each as decode gives it. A store may read them together, in
  // one pass over its table for ids in increasing order; by default one decode per id.
  virtual StorageResult<std::vector<std::optional<rdf::Term>>> decode_all(
      std::span<const core::TermId> ids) const {
    std::vector<std::optional<rdf::Term>> terms;
    terms.reserve(ids.size());
    for (core::TermId id : ids) {
      auto term = decode(id);
      if (!term) return std::unexpected(std::move(term.error()));
      terms.push_back(std::move(*term));
    }
    return terms;
  }
  // Dictionary entries of the four dictionary kinds together.
  virtual std::uint64_t term_count() const = 0;
  // Quad changes since the store was created (restored by an aborted scope).
  virtual std::uint64_t generation() const = 0;
  // An opaque blob kept outside commit scopes.
  virtual StorageResult<void> set_statistics(std::string_view bytes) = 0;
  virtual StorageResult<std::optional<std::string>> statistics() const = 0;
  // Payloads allocated for a dictionary kind (the next one to allocate); 0 for other kinds.
  virtual std::uint64_t kind_count(core::TermKind kind) const = 0;
  // Calls `callback` for each payload in [first, end) of `kind` that decodes to a term, in
  // increasing order; stops at the first error of decoding or of the callback.
  virtual StorageResult<void> for_each_term(core::TermKind kind, std::uint64_t first,
                                            std::uint64_t end,
                                            const TermCallback& callback) const = 0;

  // Quads. insert answers whether the quad was new, remove whether it was stored.
  virtual StorageResult<bool> insert(const EncodedQuad& quad) = 0;
  virtual StorageResult<bool> remove(const EncodedQuad& quad) = 0;
  virtual StorageResult<bool> contains(const EncodedQuad& quad) const = 0;
  // Interns the terms of a batch of quads and inserts the quads as one atomic write, where
  // the store does that better than quad by quad: the number of new quads, all of the batch
  // or none of it written. Nothing when the store leaves the batch to the caller, who then
  // encodes and inserts quad by quad (the default, and the answer inside a commit scope or a
  // bulk load).
  virtual StorageResult<std::optional<std::uint64_t>> insert_batch(
      std::span<const rdf::Quad> /*quads*/) {
    return std::nullopt;
  }
  // Every stored quad matching the bound positions in the selected graphs.
  virtual QuadIter quads_for_pattern(std::optional<core::TermId> subject,
                                     std::optional<core::TermId> predicate,
                                     std::optional<core::TermId> object,
                                     GraphSelector graphs) const = 0;
  // The quads of each probe of a batch in the selected graphs, handed to `sink` with the
  // probe's position: one probe's quads in the order quads_for_pattern gives them, the probes
  // in any order; the first error ends the batch. This default reads probe by probe; a store
  // whose every probe costs an index search (batches_probes) reads the batch in key order.
  virtual StorageResult<void> quads_for_probes(std::span<const Probe> probes,
                                               GraphSelector graphs, ProbeSink sink) const;
  virtual bool batches_probes() const { return false; }
  // Every quad of the selected graphs, in the order quads_for_pattern gives them with nothing
  // bound, handed to `sink` a run at a time on the calling thread; the first error, of the
  // store or of the sink, ends the read. A store may read the runs ahead on threads of its
  // own, all from one view of the store; by default one scan.
  virtual StorageResult<void> read_quads(GraphSelector graphs, QuadRunSink sink) const;
  virtual std::uint64_t len() const = 0;
  virtual bool is_empty() const = 0;

  // Named graphs. The default graph has no id and is never registered.
  virtual StorageResult<bool> create_graph(core::TermId graph) = 0;
  virtual StorageResult<bool> drop_graph(core::TermId graph) = 0;
  virtual StorageResult<bool> contains_graph(core::TermId graph) const = 0;
  virtual StorageResult<std::vector<core::TermId>> named_graphs() const = 0;

  // Per-predicate quad counts; the list is sorted by count descending, then id ascending.
  virtual std::uint64_t predicate_count(core::TermId predicate) const = 0;
  virtual std::vector<std::pair<core::TermId, std::uint64_t>> predicate_counts() const = 0;

  virtual StorageResult<void> flush() = 0;
  virtual StorageResult<void> checkpoint(const std::filesystem::path& directory) = 0;

  // Commit scopes: at most one open; writes inside one are visible at once and become
  // permanent together at commit or are undone together at abort, the terms interned in the
  // scope included: after an abort the dictionary holds what it held at the begin, and the
  // ids of the scope's terms go to the next terms interned. No id of them may outlive it.
  virtual StorageResult<void> begin_scope() = 0;
  virtual StorageResult<void> commit_scope() = 0;
  virtual void abort_scope() = 0;
  virtual bool scope_open() const = 0;

  // Every quad of the selected graphs whose object id lies in [lowest, highest] (unsigned),
  // with the given predicate and subject when given; nothing when highest < lowest.
  virtual QuadIter quads_in_object_range(std::optional<core::TermId> subject,
                                         std::optional<core::TermId> predicate,
                                         core::TermId lowest, core::TermId highest,
                                         GraphSelector graphs) const = 0;

  // Bulk loading and maintenance.
  virtual StorageResult<void> begin_bulk() = 0;
  virtual StorageResult<void> end_bulk() = 0;
  // Whether a bulk load runs (between begin_bulk and its end); never on a store whose bulk
  // load is an ordinary one.
  virtual bool bulk_running() const { return false; }
  // Ends a running bulk load that an exception (an allocation failure) cut short somewhere
  // inside a write: none of its quads is kept, its threads are joined and its scratch files
  // removed, and nothing more is written (the store is left as after a load cut short by a
  // crash). Nothing when none runs.
  virtual void abort_bulk() {}
  // Called before each write request, while no other request runs: brings back
  // writes that a failure stopped (a full disk) as far as the store can. Fails, with what
  // stops them still, when it cannot; a store whose readable() is then false can no longer be
  // read either. A store that never stops has nothing to do.
  virtual StorageResult<void> recover() { return {}; }
  virtual bool readable() const { return true; }
  // Does now the index work that writes have put off, so that the next read does not pay for
  // it (a load ends with this). A store that puts nothing off has nothing to do. Stops early,
  // leaving the rest to the next read, once the calling thread's cancel flag says stop.
  virtual void settle() {}
  // Ends the work that the writes of a request left running on other threads (a memory store's
  // sort of a full queue), at once when the calling thread's cancel flag is set: every write
  // request ends with this, so that none leaves a thread behind.
  virtual void end_request() noexcept {}
  // Called after a request ran out of memory (std::bad_alloc), on its thread, once its own
  // memory is freed: lets go of what the store holds only to answer sooner (caches), so that
  // the process can give the room the request took back to the system. What a cache took in
  // during the request lies among the request's freed memory, up to the top of the heap, and
  // kept the heap from shrinking: the address space stayed taken, and under a limit every
  // later read found too little room. Other requests may run meanwhile (they fill the caches
  // again). A store without caches has nothing to do.
  virtual void drop_caches() const noexcept {}
};

// The fixed texts of commit-scope misuse, shared by every implementation.
inline constexpr std::string_view SCOPE_ALREADY_OPEN =
    "a commit scope is already open; nesting them would read as two commits and be one";
inline constexpr std::string_view NO_SCOPE_OPEN = "no commit scope is open";

}  // namespace quarn::store
