#pragma once
// RocksStorage: the persistent Storage, one RocksDB database in a directory. Terms live in
// "id2str"/"str2id", quads in nine index column families, named graphs in "graphs",
// per-predicate counts in "stats" and the counters in the default column family. Outside a
// commit scope every change is one atomic write batch; inside one, the batch waits in the
// scope until the commit.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/predicate_counts.h"
#include "store/rocks/bulk_resolves.h"
#include "store/rocks/bulk_tuning.h"
#include "store/rocks/block_warmer.h"
#include "store/rocks/rocks_handle.h"
#include "store/rocks/cursor_pool.h"
#include "store/rocks/key_cursor.h"
#include "store/rocks/row_cache.h"
#include "store/rocks/load_batch.h"
#include "store/rocks/scope_state.h"
#include "store/rocks/probe_cache.h"
#include "store/rocks/term_row.h"
#include "store/rocks/write_op.h"
#include "store/storage.h"
#include "util/hash_tables.h"
#include "util/stack_thread.h"

namespace quarn::store {

// The bulk-load half of the class (bulk/) defines the members that reach into a load's state,
// and the constructor and destructor that own it; the rest of the store sees its types only
// declared, so that bulk/ builds on this folder and not the other way round.
namespace rocks::bulk {
struct BulkState;
class IndexRuns;
struct IndexCounts;
struct IndexFiles;
struct TableFile;
struct BulkTestAccess;
}  // namespace rocks::bulk

class RocksStorage final : public Storage {
 public:
  // Opens the store in `path`, creating the directory, the database and its column families
  // when they are missing.
  static StorageResult<std::unique_ptr<RocksStorage>> open(const std::filesystem::path& path);

  RocksStorage(const RocksStorage&) = delete;
  RocksStorage& operator=(const RocksStorage&) = delete;
  // Dropped during a bulk load, the store joins the load's threads and removes its scratch
  // files; the load's marker stays, so the next open discards what the load left.
  ~RocksStorage() override;

  void debug_print(std::ostream& out) const override;

  StorageResult<core::TermId> intern(const rdf::Term& term) override;
  StorageResult<std::optional<core::TermId>> lookup(const rdf::Term& term) const override;
  StorageResult<std::vector<std::optional<core::TermId>>> lookup_all(
      std::span<const rdf::Term> terms) const override;
  StorageResult<std::optional<rdf::Term>> decode(core::TermId id) const override;
  // Reads the rows no cache holds with one MultiGet, which looks the keys of one block up
  // together instead of searching the table once per id (neighbours when the ids ascend).
  StorageResult<std::vector<std::optional<rdf::Term>>> decode_all(
      std::span<const core::TermId> ids) const override;
  std::uint64_t term_count() const override;
  std::uint64_t generation() const override { return generation_; }
  StorageResult<void> set_statistics(std::string_view bytes) override;
  StorageResult<std::optional<std::string>> statistics() const override;
  std::uint64_t kind_count(core::TermKind kind) const override;
  StorageResult<void> for_each_term(core::TermKind kind, std::uint64_t first, std::uint64_t end,
                                    const TermCallback& callback) const override;

  StorageResult<bool> insert(const EncodedQuad& quad) override;
  StorageResult<bool> remove(const EncodedQuad& quad) override;
  StorageResult<bool> contains(const EncodedQuad& quad) const override;
  StorageResult<std::optional<std::uint64_t>> insert_batch(
      std::span<const rdf::Quad> quads) override;
  QuadIter quads_for_pattern(std::optional<core::TermId> subject,
                             std::optional<core::TermId> predicate,
                             std::optional<core::TermId> object,
                             GraphSelector graphs) const override;
  StorageResult<void> quads_for_probes(std::span<const Probe> probes, GraphSelector graphs,
                                       ProbeSink sink) const override;
  bool batches_probes() const override { return true; }
  // Reads the index in key ranges of about equal size on several threads (one snapshot).
  StorageResult<void> read_quads(GraphSelector graphs, QuadRunSink sink) const override;
  std::uint64_t len() const override { return quad_count_; }
  bool is_empty() const override { return quad_count_ == 0; }

  StorageResult<bool> create_graph(core::TermId graph) override;
  StorageResult<bool> drop_graph(core::TermId graph) override;
  StorageResult<bool> contains_graph(core::TermId graph) const override;
  StorageResult<std::vector<core::TermId>> named_graphs() const override;

  std::uint64_t predicate_count(core::TermId predicate) const override;
  std::vector<std::pair<core::TermId, std::uint64_t>> predicate_counts() const override;

  StorageResult<void> flush() override;
  // After a failed write stopped the database: its caches of cursors and probe answers and
  // its block warmer go (they read the database), and the database is opened anew
  // (RocksHandle::reopen). Nothing while a commit scope or a bulk load is open, nor while the
  // disk lacks room for the open.
  StorageResult<void> recover() override;
  bool readable() const override { return db_.readable(); }
  void drop_caches() const noexcept override;
  StorageResult<void> checkpoint(const std::filesystem::path& directory) override;

  StorageResult<void> begin_scope() override;
  StorageResult<void> commit_scope() override;
  void abort_scope() override;
  bool scope_open() const override { return scope_.has_value(); }

  QuadIter quads_in_object_range(std::optional<core::TermId> subject,
                                 std::optional<core::TermId> predicate, core::TermId lowest,
                                 core::TermId highest, GraphSelector graphs) const override;

  StorageResult<void> begin_bulk() override;
  StorageResult<void> end_bulk() override;
  bool bulk_running() const override { return bulk_ != nullptr; }
  void abort_bulk() override;

  // Diagnostics of bulk loads, which no request reads (the benchmarks print them): the runs
  // the last load spilled, its term-resolution figures, and the bytes of the store's files.
  std::uint64_t spills() const { return spills_; }
  BulkResolves last_resolves() const { return last_resolves_; }
  std::optional<std::uint64_t> disk_usage() const;

  // Probe shapes whose quads are held in memory, and single readings held, all and whole
  // ones (ProbeAnswerCache).
  std::size_t probe_shapes_held() const { return probe_cache_.shapes_held(generation_); }
  // Waits until the shapes due to be read whole so far are read.
  void settle_probe_reads() const { probe_cache_.settle(); }
  std::size_t probe_answers_held() const { return probe_cache_.answers_held(generation_); }
  std::size_t whole_answers_held() const { return probe_cache_.whole_answers_held(generation_); }

 private:
  friend struct rocks::bulk::BulkTestAccess;

  RocksStorage(rocks::RocksHandle db, std::filesystem::path path);

  // Terms.
  StorageResult<core::TermId> resolve_term(const rdf::Term& term, rocks::WriteOps& ops);
  StorageResult<std::optional<core::TermId>> find_term_id(const rocks::Str2IdKey& key,
                                                          const rdf::Term& term) const;
  // The row of a term with its components already resolved; nothing when a component of a
  // triple term has no id.
  StorageResult<std::optional<std::string>> lookup_row(const rdf::Term& term) const;
  // A new id of the term's kind and the Put of the raised counter.
  core::TermId allocate_id(const rdf::Term& term, rocks::WriteOps& ops);
  // The next id of a dictionary kind, raising its counter in memory only.
  core::TermId take_id(core::TermKind kind);
  // The candidate list stored under a hashed "str2id" key (empty when absent).
  StorageResult<std::string> stored_candidates(const std::string& key) const;
  StorageResult<std::optional<rdf::Term>> decode_row(core::TermId id,
                                                     std::string_view row) const;

  // Writes: the router and the batch writer.
  StorageResult<void> apply_ops(rocks::WriteOps ops);
  // With `stoppable`, the thread's cancel flag is read while the batch is prepared, and a
  // stop there fails the write before anything reaches the database.
  StorageResult<void> write_ops(const rocks::WriteOps& ops, bool bulk,
                                bool stoppable = false) const;
  StorageResult<bool> graph_registered(core::TermId graph) const;

  // Batched inserts: a term's id through the batch's table, its new dictionary entry going
  // into the batch's write; whether an id was allocated by the running batch.
  StorageResult<core::TermId> resolve_in_batch(const rdf::Term& term);
  bool new_in_batch(core::TermId id) const;

  // Scopes.
  void note_quad(const EncodedQuad& quad, bool present, bool in_db);
  // Sets the counters back to their values when the open scope began, moved out of the scope
  // (which the caller then ends), so that an abort needs no memory.
  void restore_counters() noexcept;
  StorageResult<void> note_graph(core::TermId graph, bool present);

  // Scans and point reads.
  rocks::ScanSettings scan_settings() const {
    return {scan_readahead_, scan_async_io_, scan_verify_checksums_};
  }
  StorageResult<bool> read_graph(core::TermId graph) const;
  // The quads of an index family's keys in [lower, upper) (no bound where empty or none),
  // read across key prefixes when `total_order`.
  QuadIter scan_keys(std::string_view family, std::string lower,
                     std::optional<std::string> upper, bool total_order) const;
  // The scan of a probe cache's shape, which the cache reads whole on a thread of its own.
  rocks::ProbeAnswerCache::ShapeScan shape_scan() const;
  QuadIter index_scan(std::optional<core::TermId> subject, std::optional<core::TermId> predicate,
                      std::optional<core::TermId> object, GraphSelector graphs) const;
  // index_scan past the probe cache: a point read or the scan of the family's key range;
  // and the same scan's quads after `last` (a quad of it) in the index's order.
  QuadIter index_read(std::optional<core::TermId> subject, std::optional<core::TermId> predicate,
                      std::optional<core::TermId> object, GraphSelector graphs) const;
  QuadIter index_read_after(std::optional<core::TermId> subject,
                            std::optional<core::TermId> predicate,
                            std::optional<core::TermId> object, GraphSelector graphs,
                            const EncodedQuad& last) const;
  // A batch of probes of one graph selection (not Any): each family's prefixes in key order
  // along one iterator.
  StorageResult<void> walk_probes(std::span<const Probe> probes, GraphSelector graphs,
                                  ProbeSink sink) const;
  // read_quads of one selection (not Any): its spo family, then a scope's own quads.
  StorageResult<void> read_family_quads(GraphSelector graphs, QuadRunSink sink) const;
  QuadIter range_scan(std::optional<core::TermId> predicate, core::TermId lowest,
                      core::TermId highest, GraphSelector graphs) const;

  // Bulk loads.
  StorageResult<bool> insert_bulk(const EncodedQuad& quad);
  StorageResult<core::TermId> resolve_bulk(const rdf::Term& term, std::string row,
                                           rocks::WriteOps& ops);
  StorageResult<void> apply_bulk_ops(rocks::WriteOps ops);
  StorageResult<void> start_dict_flush();
  StorageResult<void> finish_dict_flush(bool force);
  // The load's part of debug_print.
  void debug_print_bulk(std::ostream& out) const;
  // Removes the scratch files a killed bulk load left.
  void remove_stale_scratch() const;
  // Records the load's first error and returns it.
  StorageError fail_bulk(StorageError error);
  StorageResult<void> refuse_during_bulk() const;
  // Ends a load that has not failed: the last dictionary epoch is built on its own thread
  // while the index files are merged, then the dictionary goes in, then the indexes. Returns
  // what the indexes then hold.
  StorageResult<rocks::bulk::IndexCounts> ingest_load(rocks::bulk::BulkState& state,
                                                      std::optional<rocks::bulk::IndexRuns> runs);
  StorageResult<rocks::bulk::IndexFiles> merge_index_files(
      rocks::bulk::BulkState& state, std::optional<rocks::bulk::IndexRuns> runs);
  // Ingests dictionary table files after making the counters that cover them durable.
  StorageResult<void> ingest_dictionary(const std::vector<rocks::bulk::TableFile>& files);
  // Ingests table files into their column families in one atomic step; on failure none is
  // ingested and all are removed.
  StorageResult<void> ingest_atomically(const std::vector<rocks::bulk::TableFile>& files);
  // Flushes the memtables of the families the files go into, waiting for the flushes in
  // ticks that look at the cancel flag (interrupted_error once it says stop; the flushes go
  // on in the database's own threads). An ingestion flushes a memtable that overlaps its
  // files itself, and cannot be stopped: the deletions of the quads of earlier loads, say,
  // took it seconds.
  StorageResult<void> flush_before_ingest(const std::vector<rocks::bulk::TableFile>& files);
  // Waits for the sync of the log that begin_bulk started (the load's marker on the disk).
  StorageResult<void> wait_for_marker(rocks::bulk::BulkState& state);
  StorageResult<void> persist_counters();
  StorageResult<void> finish_bulk();
  // Writes, in one batch with the log, the counts, the id counters, the next generation and
  // the removal of the load marker.
  StorageResult<void> close_bulk_bracket(std::uint64_t quad_count, PredicateCounts counts);
  // Recounts the quads, then closes the bracket (on a store opened for reading only, only
  // recounts): for a store opened after an interrupted load.
  StorageResult<void> recount_and_close_bulk_bracket();
  // Turns the indexes' automatic compactions back on (when the load paused them) and frees a
  // finished load's state, on a thread of its own: the millions of buffered terms and quads
  // take a good part of a second to give back, which a load that ends (or is interrupted) need
  // not wait for. The next load waits for it (wait_for_bulk_release); the store's recovery
  // and destructor join it.
  void release_bulk_state(std::unique_ptr<rocks::bulk::BulkState> state);
  void join_bulk_release();
  // Waits for the thread release_bulk_state started, in ticks that look at the cancel flag
  // (interrupted_error once it says stop; the thread goes on, and the next wait finds it).
  StorageResult<void> wait_for_bulk_release();
  // Raises each id counter past the last id of its kind in "id2str".
  StorageResult<void> raise_counters();
  void set_auto_compactions(bool enabled);

  rocks::RocksHandle db_;
  util::HashMap<core::TermKind, std::uint64_t> next_;
  std::uint64_t quad_count_ = 0;
  PredicateCounts predicate_counts_;
  std::uint64_t generation_ = 0;
  BulkResolves last_resolves_;
  std::unique_ptr<rocks::bulk::BulkState> bulk_;
  util::StackThread bulk_release_;
  // Set by the release thread as it ends (and when there is none).
  std::atomic<bool> bulk_release_done_ = true;
  std::optional<rocks::ScopeState> scope_;
  std::filesystem::path path_;
  rocks::bulk::BulkTuning tuning_;
  rocks::bulk::FaultPoint faults_;
  std::uint64_t scan_readahead_ = 0;
  bool scan_async_io_ = false;
  bool scan_verify_checksums_ = true;
  std::uint64_t spills_ = 0;
  // Terms of "id2str" rows already decoded (scopes keep their own rows).
  mutable rocks::RowCache rows_;
  // Idle scan cursors, sought again by the next scan of their family.
  mutable rocks::CursorPool cursors_;
  // Join probes of often-asked shapes, answered from memory while the store is unchanged.
  mutable rocks::ProbeAnswerCache probe_cache_;
  std::unique_ptr<rocks::LoadBatch> load_batch_;  // kept between batches for its capacity
  // Reads the tables of a store opened with quads into the block cache; last, so that it
  // stops before anything it reads goes away.
  std::unique_ptr<rocks::BlockWarmer> warmer_;
};

// Why a store could not be opened: "opening the store at {path}: {error}", and the operating
// system's error number behind it (0 when there is none).
struct OpenFailure {
  std::string message;
  int error_number = 0;
};

// The entry of a store opened on a path.
std::expected<std::unique_ptr<Storage>, OpenFailure> open_rocks_storage(
    const std::filesystem::path& path);

// The summed size of every file below `path` (symbolic links count their own size);
// anything unreadable counts 0.
std::uint64_t dir_size(const std::filesystem::path& path);

}  // namespace quarn::store
