#include "store/memory/memory_storage.h"

#include <algorithm>

#include "core/well_known.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::store {

using core::TermId;
using core::TermKind;

std::string UndoEntry::debug() const {
  struct Show {
    std::string operator()(const Inserted& e) const { return "Inserted(" + e.quad.debug() + ")"; }
    std::string operator()(const Removed& e) const { return "Removed(" + e.quad.debug() + ")"; }
    std::string operator()(const GraphCreated& e) const {
      return "GraphCreated(" + e.graph.debug() + ")";
    }
    std::string operator()(const GraphDropped& e) const {
      return "GraphDropped(" + e.graph.debug() + ")";
    }
  };
  return std::visit(Show{}, change);
}

std::unique_ptr<Storage> MemoryStorage::create() {
  return std::unique_ptr<Storage>(new MemoryStorage());
}

void MemoryStorage::debug_print(std::ostream& out) const {
  out << "MemoryStorage { dictionary: ";
  dictionary_.debug_print(out);
  out << ", index: ";
  index_.debug_print(out);
  out << ", predicate_counts: {";
  bool first = true;
  for (const auto& [predicate, count] : predicate_counts()) {
    out << (first ? "" : ", ") << predicate.debug() << ": " << count;
    first = false;
  }
  out << "}, undo: ";
  if (undo_) {
    out << "Some([";
    for (std::size_t i = 0; i < undo_->size(); ++i) out << (i ? ", " : "") << (*undo_)[i].debug();
    out << "])";
  } else {
    out << "None";
  }
  out << ", generation: " << generation_ << ", generation_at_begin: " << generation_at_begin_
      << ", statistics: ";
  if (statistics_) {
    out << "Some([";
    for (std::size_t i = 0; i < statistics_->size(); ++i)
      out << (i ? ", " : "") << +static_cast<unsigned char>((*statistics_)[i]);
    out << "])";
  } else {
    out << "None";
  }
  out << " }";
}

StorageResult<TermId> MemoryStorage::intern(const rdf::Term& term) {
  return dictionary_.intern(term);
}

StorageResult<std::optional<TermId>> MemoryStorage::lookup(const rdf::Term& term) const {
  return dictionary_.lookup(term);
}

StorageResult<std::vector<std::optional<TermId>>> MemoryStorage::lookup_all(
    std::span<const rdf::Term> terms) const {
  std::vector<std::optional<TermId>> ids;
  ids.reserve(terms.size());
  for (const rdf::Term& term : terms) ids.push_back(dictionary_.lookup(term));
  return ids;
}

StorageResult<std::optional<rdf::Term>> MemoryStorage::decode(TermId id) const {
  return dictionary_.decode(id);
}

std::uint64_t MemoryStorage::term_count() const { return dictionary_.term_count(); }

StorageResult<void> MemoryStorage::set_statistics(std::string_view bytes) {
  statistics_ = std::string(bytes);
  return {};
}

StorageResult<std::optional<std::string>> MemoryStorage::statistics() const {
  return statistics_;
}

std::uint64_t MemoryStorage::kind_count(TermKind kind) const {
  return dictionary_.kind_count(kind);
}

StorageResult<void> MemoryStorage::for_each_term(TermKind kind, std::uint64_t first,
                                                 std::uint64_t end,
                                                 const TermCallback& callback) const {
  // Payloads at or above the kind's limit decode to nothing, so the walk stops there: the
  // visits are the same, and a huge end neither overflows a TermId nor loops for nothing.
  std::uint64_t limit = core::is_dictionary_kind(kind) ? dictionary_.kind_count(kind)
                        : kind == TermKind::Vocab     ? core::WELL_KNOWN_IRI_COUNT
                        : core::is_inline_kind(kind)  ? core::PAYLOAD_MASK + 1
                                                      : 0;
  end = std::min(end, limit);
  for (std::uint64_t payload = first; payload < end; ++payload) {
    TermId id = TermId::make(kind, payload);
    QUARN_TRY(auto term, dictionary_.decode(id));
    if (!term) continue;
    QUARN_CHECK(callback(id, *term));
  }
  return {};
}

// In a scope the undo entries are written before the change they undo, so that an allocation
// failing half-way through a change leaves the log able to undo the part that was made (undoing
// a change that was not made is a no-op); the abort then restores the store exactly. The
// predicate's count goes up before the index changes and stays up exactly when the quad is
// then in the index, as the abort's removal lowers it exactly then.
bool MemoryStorage::insert_quad(const EncodedQuad& quad) {
  std::size_t logged = undo_ ? undo_->size() : 0;
  // The index registers the graph of a named quad.
  if (undo_ && quad.graph_name && !index_.contains_graph(*quad.graph_name)) {
    record(UndoEntry::GraphCreated{*quad.graph_name});
  }
  record(UndoEntry::Inserted{quad});
  ++predicate_counts_[quad.predicate];
  bool inserted;
  try {
    inserted = index_.insert(quad);
  } catch (...) {
    if (!index_.contains(quad)) count_removed(quad.predicate);
    throw;
  }
  if (!inserted) {
    count_removed(quad.predicate);
    if (undo_) undo_->resize(logged);
    return false;
  }
  ++generation_;
  return true;
}

void MemoryStorage::count_removed(TermId predicate) {
  auto it = predicate_counts_.find(predicate);
  if (it == predicate_counts_.end()) return;
  if (--it->second == 0) predicate_counts_.erase(it);
}

bool MemoryStorage::remove_quad(const EncodedQuad& quad) {
  record(UndoEntry::Removed{quad});
  if (!index_.remove(quad)) {
    if (undo_) undo_->pop_back();
    return false;
  }
  count_removed(quad.predicate);
  ++generation_;
  return true;
}

void MemoryStorage::undo_insert(const EncodedQuad& quad) {
  std::optional<bool> taken = index_.take_back(quad, queue_mark_at_begin_);
  if (!taken) {
    remove_quad(quad);
  } else if (*taken) {
    count_removed(quad.predicate);
  }
}

bool MemoryStorage::drop_named_graph(TermId graph) {
  // An empty graph goes without a scan: the abort of its creation allocates nothing.
  if (!index_.holds_quads_of(graph)) {
    if (index_.contains_graph(graph)) record(UndoEntry::GraphDropped{graph});
    return index_.drop_graph(graph);
  }
  auto quads = collect_quads(
      index_.scan(std::nullopt, std::nullopt, std::nullopt, GraphSelector::named(graph)));
  if (!quads) util::invariant_failure("an in-memory index scan yielded an error");
  for (const EncodedQuad& quad : *quads) record(UndoEntry::Removed{quad});
  if (index_.contains_graph(graph)) record(UndoEntry::GraphDropped{graph});
  // Quad by quad, each count with its quad, so that a failure part-way leaves them agreeing.
  for (const EncodedQuad& quad : *quads) {
    if (index_.remove(quad)) count_removed(quad.predicate);
  }
  return index_.drop_graph(graph);
}

StorageResult<bool> MemoryStorage::insert(const EncodedQuad& quad) {
  if (undo_) return insert_quad(quad);
  // Outside a scope the insert is undone on its own when an allocation fails part-way (the
  // quad in some index orders and not in others).
  undo_.emplace();
  generation_at_begin_ = generation_;
  queue_mark_at_begin_ = index_.queue_mark();
  try {
    bool inserted = insert_quad(quad);
    undo_.reset();
    return inserted;
  } catch (...) {
    abort_scope();
    throw;
  }
}

StorageResult<bool> MemoryStorage::remove(const EncodedQuad& quad) { return remove_quad(quad); }

StorageResult<bool> MemoryStorage::contains(const EncodedQuad& quad) const {
  return index_.contains(quad);
}

QuadIter MemoryStorage::quads_for_pattern(std::optional<TermId> subject,
                                          std::optional<TermId> predicate,
                                          std::optional<TermId> object,
                                          GraphSelector graphs) const {
  return index_.scan(subject, predicate, object, graphs);
}

StorageResult<bool> MemoryStorage::create_graph(TermId graph) {
  if (index_.contains_graph(graph)) return false;
  record(UndoEntry::GraphCreated{graph});
  index_.add_graph(graph);
  return true;
}

StorageResult<bool> MemoryStorage::drop_graph(TermId graph) { return drop_named_graph(graph); }

StorageResult<bool> MemoryStorage::contains_graph(TermId graph) const {
  return index_.contains_graph(graph);
}

StorageResult<std::vector<TermId>> MemoryStorage::named_graphs() const {
  return std::vector<TermId>(index_.graphs().begin(), index_.graphs().end());
}

std::uint64_t MemoryStorage::predicate_count(TermId predicate) const {
  return count_of(predicate_counts_, predicate);
}

std::vector<std::pair<TermId, std::uint64_t>> MemoryStorage::predicate_counts() const {
  return sorted_counts(predicate_counts_);
}

StorageResult<void> MemoryStorage::checkpoint(const std::filesystem::path&) {
  return std::unexpected(
      StorageError::unsupported("this storage backend cannot take a checkpoint"));
}

StorageResult<void> MemoryStorage::begin_scope() {
  if (undo_) return std::unexpected(StorageError::corruption(std::string(SCOPE_ALREADY_OPEN)));
  undo_.emplace();
  generation_at_begin_ = generation_;
  queue_mark_at_begin_ = index_.queue_mark();
  dictionary_at_begin_ = dictionary_.mark();
  return {};
}

StorageResult<void> MemoryStorage::commit_scope() {
  if (!undo_) return std::unexpected(StorageError::corruption(std::string(NO_SCOPE_OPEN)));
  undo_.reset();
  dictionary_at_begin_.reset();
  return {};
}

void MemoryStorage::abort_scope() {
  if (!undo_) return;
  // Taken out first, so that the replay records nothing.
  std::vector<UndoEntry> log = std::move(*undo_);
  undo_.reset();
  struct Reverse {
    MemoryStorage& self;
    void operator()(const UndoEntry::Inserted& e) const { self.undo_insert(e.quad); }
    void operator()(const UndoEntry::Removed& e) const { self.insert_quad(e.quad); }
    void operator()(const UndoEntry::GraphCreated& e) const { self.drop_named_graph(e.graph); }
    void operator()(const UndoEntry::GraphDropped& e) const { self.index_.add_graph(e.graph); }
  };
  for (auto it = log.rbegin(); it != log.rend();) {
    if (auto removals = removals_run(it, log.rend()); removals != it) {
      undo_removals(it, removals);
      it = removals;
      continue;
    }
    auto run = inserts_run(it, log.rend());
    if (run == it) {
      std::visit(Reverse{*this}, it->change);
      ++it;
      continue;
    }
    undo_inserts(it, run);
    it = run;
  }
  generation_ = generation_at_begin_;
  // No quad refers to the scope's terms any more, and no id of them outlives the request.
  if (dictionary_at_begin_) dictionary_.truncate(*dictionary_at_begin_);
  dictionary_at_begin_.reset();
}

std::vector<UndoEntry>::reverse_iterator MemoryStorage::inserts_run(
    std::vector<UndoEntry>::reverse_iterator from, std::vector<UndoEntry>::reverse_iterator end) {
  auto is_insert = [](const UndoEntry& e) {
    return std::holds_alternative<UndoEntry::Inserted>(e.change) ||
           std::holds_alternative<UndoEntry::GraphCreated>(e.change);
  };
  auto run = std::find_if_not(from, end, is_insert);
  return run - from < BULK_UNDO ? from : run;
}

std::vector<UndoEntry>::reverse_iterator MemoryStorage::removals_run(
    std::vector<UndoEntry>::reverse_iterator from, std::vector<UndoEntry>::reverse_iterator end) {
  auto run = std::find_if_not(from, end, [](const UndoEntry& e) {
    return std::holds_alternative<UndoEntry::Removed>(e.change);
  });
  return run - from < BULK_UNDO ? from : run;
}

void MemoryStorage::undo_removals(std::vector<UndoEntry>::reverse_iterator from,
                                  std::vector<UndoEntry>::reverse_iterator to) {
  // Each quad of the run was stored when removed and is not now: the log records a removal
  // only of a stored quad, and the entries after the run are undone.
  std::vector<EncodedQuad> quads;
  quads.reserve(static_cast<std::size_t>(to - from));
  for (auto it = from; it != to; ++it) quads.push_back(std::get<UndoEntry::Removed>(it->change).quad);
  index_.insert_many(quads);
  for (const EncodedQuad& quad : quads) ++predicate_counts_[quad.predicate];
}

void MemoryStorage::undo_inserts(std::vector<UndoEntry>::reverse_iterator from,
                                 std::vector<UndoEntry>::reverse_iterator to) {
  std::vector<TermId> graphs;
  for (auto it = from; it != to; ++it) {
    if (auto* created = std::get_if<UndoEntry::GraphCreated>(&it->change)) {
      graphs.push_back(created->graph);
    }
  }
  // A graph the run created held no quad before it (a registered graph holds every quad of
  // its name), and the run only added: every quad it holds now is one of the run's. When
  // they make a good part of the store, they go by whole runs of the indexes.
  auto in_created = [&](const EncodedQuad& quad) {
    return quad.graph_name &&
           std::find(graphs.begin(), graphs.end(), *quad.graph_name) != graphs.end();
  };
  std::vector<EncodedQuad> quads;
  std::vector<EncodedQuad> created_quads;
  for (auto it = from; it != to; ++it) {
    if (auto* inserted = std::get_if<UndoEntry::Inserted>(&it->change)) {
      (in_created(inserted->quad) ? created_quads : quads).push_back(inserted->quad);
    }
  }
  if (created_quads.size() * GRAPH_UNDO_SHARE >= index_.len()) {
    // The queues keep their order: the other inserts are still at their ends.
    index_.remove_graphs(graphs);
    for (const EncodedQuad& quad : created_quads) count_removed(quad.predicate);
  } else {
    quads.insert(quads.end(), created_quads.begin(), created_quads.end());
  }
  // While the queues have not moved since the scope began, each insert is taken back from
  // their ends, the latest first.
  if (index_.queue_mark() == queue_mark_at_begin_) {
    for (const EncodedQuad& quad : quads) undo_insert(quad);
  } else {
    index_.remove_many(quads);
    for (const EncodedQuad& quad : quads) count_removed(quad.predicate);
  }
  // A graph the run created holds none of its quads any more: its registration goes.
  for (TermId graph : graphs) drop_named_graph(graph);
}

QuadIter MemoryStorage::quads_in_object_range(std::optional<TermId> subject,
                                              std::optional<TermId> predicate, TermId lowest,
                                              TermId highest, GraphSelector graphs) const {
  return index_.object_range(subject, predicate, lowest, highest, graphs);
}

}  // namespace quarn::store
