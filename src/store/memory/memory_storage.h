#pragma once
// MemoryStorage: the Storage that keeps a whole store in process memory. Writes apply in
// place and are visible at once; while a commit scope is open, each write that changed the
// store is also recorded in an undo log, which commit discards and abort replays backwards.
// An abort also forgets the terms interned in the scope, so that a request rolled back (a
// validation's shapes, a failed update) leaves the dictionary as it found it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/memory/dictionary.h"
#include "store/predicate_counts.h"
#include "store/quad_index.h"
#include "store/storage.h"

namespace quarn::store {

// One reversible write recorded in an open scope.
struct UndoEntry {
  struct Inserted {
    EncodedQuad quad;
  };
  struct Removed {
    EncodedQuad quad;
  };
  struct GraphCreated {
    core::TermId graph;
  };
  struct GraphDropped {
    core::TermId graph;
  };
  std::variant<Inserted, Removed, GraphCreated, GraphDropped> change;

  // The variant name and its value: Inserted(EncodedQuad { ... }), GraphCreated(Iri#3).
  std::string debug() const;
};

class MemoryStorage final : public Storage {
 public:
  // An empty store.
  static std::unique_ptr<Storage> create();

  void debug_print(std::ostream& out) const override;

  StorageResult<core::TermId> intern(const rdf::Term& term) override;
  StorageResult<std::optional<core::TermId>> lookup(const rdf::Term& term) const override;
  StorageResult<std::vector<std::optional<core::TermId>>> lookup_all(
      std::span<const rdf::Term> terms) const override;
  StorageResult<std::optional<rdf::Term>> decode(core::TermId id) const override;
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
  QuadIter quads_for_pattern(std::optional<core::TermId> subject,
                             std::optional<core::TermId> predicate,
                             std::optional<core::TermId> object,
                             GraphSelector graphs) const override;
  std::uint64_t len() const override { return index_.len(); }
  bool is_empty() const override { return len() == 0; }

  StorageResult<bool> create_graph(core::TermId graph) override;
  StorageResult<bool> drop_graph(core::TermId graph) override;
  StorageResult<bool> contains_graph(core::TermId graph) const override;
  StorageResult<std::vector<core::TermId>> named_graphs() const override;

  std::uint64_t predicate_count(core::TermId predicate) const override;
  std::vector<std::pair<core::TermId, std::uint64_t>> predicate_counts() const override;

  StorageResult<void> begin_scope() override;
  StorageResult<void> commit_scope() override;
  void abort_scope() override;
  bool scope_open() const override { return undo_.has_value(); }

  QuadIter quads_in_object_range(std::optional<core::TermId> subject,
                                 std::optional<core::TermId> predicate, core::TermId lowest,
                                 core::TermId highest, GraphSelector graphs) const override;

  // What only a persistent store does. Storage offers it on every backend so that loading and
  // maintenance need not ask which backend they hold. In memory there is no log to skip and
  // no file to write, so a bulk load is an ordinary load: begin and end do nothing. A flush
  // has nothing to write; a checkpoint, which promises a copy on disk, is refused.
  StorageResult<void> begin_bulk() override { return {}; }
  StorageResult<void> end_bulk() override { return {}; }
  void settle() override { index_.settle_unless_cancelled(); }
  void end_request() noexcept override { index_.end_job(); }
  StorageResult<void> flush() override { return {}; }
  StorageResult<void> checkpoint(const std::filesystem::path& directory) override;

 private:
  MemoryStorage() = default;

  bool insert_quad(const EncodedQuad& quad);
  bool remove_quad(const EncodedQuad& quad);
  // Undoes an insert of an aborted scope: without allocating while the index's queues have
  // not moved since the scope began (a load's batch that ran out of memory), by remove_quad
  // otherwise.
  void undo_insert(const EncodedQuad& quad);
  // Undoes the log's inserts and graph creations from `from` back to `to` (a run of them
  // taken back together, written in an order that none of the run depends on).
  void undo_inserts(std::vector<UndoEntry>::reverse_iterator from,
                    std::vector<UndoEntry>::reverse_iterator to);
  // Undoes the log's removals from `from` back to `to` (a run of them put back together).
  void undo_removals(std::vector<UndoEntry>::reverse_iterator from,
                     std::vector<UndoEntry>::reverse_iterator to);
  // The end of the run of inserts and graph creations (or of removals) that starts at `from`,
  // going back through the log; `from` itself when the run is too short to be worth undoing
  // at once.
  static std::vector<UndoEntry>::reverse_iterator inserts_run(
      std::vector<UndoEntry>::reverse_iterator from, std::vector<UndoEntry>::reverse_iterator end);
  static std::vector<UndoEntry>::reverse_iterator removals_run(
      std::vector<UndoEntry>::reverse_iterator from, std::vector<UndoEntry>::reverse_iterator end);
  // Runs of inserts or removals from this long are undone together.
  static constexpr std::ptrdiff_t BULK_UNDO = 1024;
  // The quads a run wrote into graphs it created are removed by whole index runs when they
  // are at least this share (1 / GRAPH_UNDO_SHARE) of the store: below it, the walk over the
  // sets that do not lead with the graph costs more than the removal of each quad.
  static constexpr std::size_t GRAPH_UNDO_SHARE = 8;
  bool drop_named_graph(core::TermId graph);
  void count_removed(core::TermId predicate);
  // Appends a log entry while a scope is open.
  template <class Change>
  void record(Change change) {
    if (undo_) undo_->push_back(UndoEntry{change});
  }

  Dictionary dictionary_;
  QuadIndex index_;
  PredicateCounts predicate_counts_;
  std::optional<std::vector<UndoEntry>> undo_;
  std::uint64_t generation_ = 0;
  std::uint64_t generation_at_begin_ = 0;
  std::uint64_t queue_mark_at_begin_ = 0;  // the index's queue_mark when the scope began
  // The dictionary when the open commit scope began (nothing for an insert's own undo log).
  std::optional<Dictionary::Mark> dictionary_at_begin_;
  std::optional<std::string> statistics_;
};

}  // namespace quarn::store
