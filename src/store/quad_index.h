#pragma once
// QuadIndex: every quad of the in-memory store as TermId tuples in nine ordered sets (the
// same nine orders as the persistent store's index families), so that any pattern of bound
// positions in any graph selection, and any object-id range, is one contiguous range of one
// set; plus the set of registered named graphs. It knows nothing of terms, counters or
// scopes.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>
#include <sys/types.h>

#include <thread>

#include <absl/base/thread_annotations.h>
#include <absl/container/btree_set.h>
#include <absl/synchronization/mutex.h>

#include "core/term_id.h"
#include "store/deferred_set.h"
#include "store/encoded_quad.h"
#include "store/quad_iter.h"

namespace quarn::store {

// A quad position; the letters of an index name list them in element order.
enum class Slot : unsigned char { S = 0, P = 1, O = 2, G = 3 };

// The element layout of one index: which quad position each tuple position holds.
template <Slot... Slots>
struct IndexOrder {
  static constexpr std::size_t N = sizeof...(Slots);
  static constexpr std::array<Slot, N> slots{Slots...};
  using Key = std::array<std::uint64_t, N>;

  // The element of a quad given as raw ids in S, P, O, G order.
  static Key key(const std::array<std::uint64_t, 4>& spog) {
    Key k;
    for (std::size_t i = 0; i < N; ++i) k[i] = spog[static_cast<std::size_t>(slots[i])];
    return k;
  }
  // The quad of an element; no graph name for an order without a graph position.
  static EncodedQuad quad(const Key& k) {
    EncodedQuad q;
    for (std::size_t i = 0; i < N; ++i) {
      core::TermId id(k[i]);
      switch (slots[i]) {
        case Slot::S: q.subject = id; break;
        case Slot::P: q.predicate = id; break;
        case Slot::O: q.object = id; break;
        case Slot::G: q.graph_name = id; break;
      }
    }
    return q;
  }
};

// Index elements compare position by position as unsigned 64-bit numbers. The comparison is
// three-way, which lets the tree find a key and learn whether it is present in one search.
// A node is searched from its first element on rather than by bisection: the reads then go
// forward through the node's cache lines, which the processor fetches ahead, instead of
// jumping between them. A lookup in nodes that are not in the cache (the first query after a
// load, or after other work) then waits for far fewer lines one after another, and in cached
// nodes the scan's predictable branches cost no more than bisection's.
template <std::size_t N>
struct KeyCompare {
  using absl_btree_prefer_linear_node_search = std::true_type;
  absl::weak_ordering operator()(const std::array<std::uint64_t, N>& a,
                                 const std::array<std::uint64_t, N>& b) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (a[i] != b[i])
        return a[i] < b[i] ? absl::weak_ordering::less : absl::weak_ordering::greater;
    }
    return absl::weak_ordering::equivalent;
  }
};

template <class Order>
using IndexSet = KeySet<typename Order::Key, KeyCompare<Order::N>>;
template <class Order>
using SecondarySet = DeferredSet<typename Order::Key, KeyCompare<Order::N>>;

using DSPO = IndexOrder<Slot::S, Slot::P, Slot::O>;
using DPOS = IndexOrder<Slot::P, Slot::O, Slot::S>;
using DOSP = IndexOrder<Slot::O, Slot::S, Slot::P>;
using SPOG = IndexOrder<Slot::S, Slot::P, Slot::O, Slot::G>;
using POSG = IndexOrder<Slot::P, Slot::O, Slot::S, Slot::G>;
using OSPG = IndexOrder<Slot::O, Slot::S, Slot::P, Slot::G>;
using GSPO = IndexOrder<Slot::G, Slot::S, Slot::P, Slot::O>;
using GPOS = IndexOrder<Slot::G, Slot::P, Slot::O, Slot::S>;
using GOSP = IndexOrder<Slot::G, Slot::O, Slot::S, Slot::P>;

// dspo and gspo decide whether a quad is stored and are written at once; the seven other
// sets queue their inserts (DeferredSet) and every read or removal first settles the queues,
// so each read sees every write.
class QuadIndex {
 public:
  QuadIndex() = default;
  ~QuadIndex();
  QuadIndex(const QuadIndex&) = delete;
  QuadIndex& operator=(const QuadIndex&) = delete;

  // True if the quad was not stored before; the first set written doubles as the test.
  bool insert(const EncodedQuad& quad);
  // True if the quad was stored. Its graph stays registered.
  bool remove(const EncodedQuad& quad);
  // Marks the queues as they are now: the mark changes whenever a queue is applied or handed
  // over, and stays while keys are only queued.
  std::uint64_t queue_mark() const { return drains_.load(std::memory_order_relaxed); }
  // Takes back the insert of `quad`, the latest insert not taken back since `mark`, when the
  // queues still have the mark: its keys are then the last of their queues (or, when the
  // insert failed part-way, absent from them). Allocates nothing, so it works where memory is
  // exhausted. Whether the quad was stored; nothing, with nothing changed, when the queues
  // moved on (remove then does it).
  std::optional<bool> take_back(const EncodedQuad& quad, std::uint64_t mark);
  bool contains(const EncodedQuad& quad) const;
  // Removes many quads at once (an aborted scope's inserts), each given once: set by set in
  // key order, from the queues without applying them first, the sets side by side on threads
  // joined before it returns. Leaves in `quads` those that were stored. Far quicker than a
  // remove each once the queues hold many keys (no merge of them into the sets first), and
  // walks each set forward instead of all over it.
  void remove_many(std::vector<EncodedQuad>& quads);
  // Adds back many quads at once (an aborted scope's removals), none of them stored, each
  // given once: into the two sets written at once in key order (many by merging them with the
  // set into a new tree), side by side with the queueing of their keys for the seven others.
  // Their graphs are registered.
  void insert_many(const std::vector<EncodedQuad>& quads);
  // Removes every quad of the named graphs (their registrations stay) by whole runs: each
  // graph's range from the sets that lead with the graph, and from the three others one walk
  // that builds the tree of the keys it keeps by appends; their queued keys go by one pass
  // over each queue. The sets side by side on threads joined before it returns. Takes no
  // sort and no search per quad, so that an aborted scope's million quads written into a
  // graph it created go in a fraction of the time remove_many takes for them. Short of
  // memory for a new tree, a set is walked and its graphs' keys are erased in place.
  void remove_graphs(const std::vector<core::TermId>& graphs);

  // Every stored quad matching the bound positions in the selected graphs, in the order of
  // the set chosen for the pattern; under Any, default-graph quads come first.
  QuadIter scan(std::optional<core::TermId> subject, std::optional<core::TermId> predicate,
                std::optional<core::TermId> object, GraphSelector graphs) const;
  // Every quad of the selected graphs whose object lies in [lo, hi], restricted to the
  // predicate (which narrows the range) and the subject (which filters) when given.
  QuadIter object_range(std::optional<core::TermId> subject,
                        std::optional<core::TermId> predicate, core::TermId lo, core::TermId hi,
                        GraphSelector graphs) const;

  // Removes every quad of a named graph and its registration; true if it was registered.
  bool drop_graph(core::TermId graph);
  // Whether a quad of the named graph is stored; reads no queue, so it never settles them.
  bool holds_quads_of(core::TermId graph) const;
  // Registers a graph; true if it was not registered.
  bool add_graph(core::TermId graph) { return graphs_.insert(graph).second; }
  bool contains_graph(core::TermId graph) const { return graphs_.contains(graph); }
  const absl::btree_set<core::TermId>& graphs() const { return graphs_; }

  std::uint64_t len() const { return dspo_.size() + gspo_.size(); }

  void debug_print(std::ostream& out) const;

  // Applies every queued insert. Reads may run on several threads at once (writes never run
  // beside them), so the first reader after a write settles under a mutex. The sets are not
  // marked as guarded by it: writers reach them under the store's write lock alone.
  void settle() const ABSL_LOCKS_EXCLUDED(settle_mutex_);
  // settle(), but stopped once the calling thread's cancel flag says stop: the background sort
  // gives up, and so do the sorts and merges of the queues, every few thousand keys (the keys
  // not applied stay queued, for the next read). Whether it finished.
  bool settle_unless_cancelled() const ABSL_LOCKS_EXCLUDED(settle_mutex_);
  // Waits for the background sort of handed-over queues, if one runs; has it give up once the
  // calling thread's cancel flag says stop. A request ends with this, so that no thread of it
  // outlives it.
  void end_job() noexcept;

 private:
  // How finish_job ends the job: waits for its sort; has it give up its sort once the calling
  // thread's cancel flag says stop, before or while it waits; or has it give up at once. The
  // keys a job leaves unsorted are sorted by whoever applies or removes them.
  enum class JobEnd { Finish, UnlessCancelled, Stop };

  // The inclusive range of raw ids that each quad position must lie in.
  struct Bound {
    std::uint64_t lo;
    std::uint64_t hi;
  };
  using Bounds = std::array<Bound, 4>;  // by Slot
  enum class Lead { SPO, POS, OSP };

  template <class Order>
  static QuadIter range(const IndexSet<Order>& set, const Bounds& bounds);
  QuadIter select(Lead lead, GraphSelector graphs, const Bounds& bounds) const;
  // Merges the queues the job before sorted, then hands the full queues of `sets` to a job on a
  // thread of its own, which sorts them while inserts go on. The sort is most of an apply's
  // work; the merge, which allocates the trees, stays here. The thread's cancel flag stops
  // the wait for the job before (which then gives up its sort) and the merges (a stopped
  // request's queues then grow on, and the hand-over waits).
  template <class... Sets>
  void apply_in_background(Sets&... sets);
  template <class Stop>
  bool settle_with(JobEnd end, Stop stop) const ABSL_LOCKS_EXCLUDED(settle_mutex_);
  // Ends the job, if one runs, and joins it.
  void finish_job(JobEnd end) const;
  // Removes `key` from a set written at once (settling the queues first); false when absent.
  template <class Order>
  bool erase_stored(IndexSet<Order>& set, std::optional<typename IndexSet<Order>::iterator>& last,
                    const typename Order::Key& key);

  IndexSet<DSPO> dspo_;
  mutable SecondarySet<DPOS> dpos_;
  mutable SecondarySet<DOSP> dosp_;
  mutable SecondarySet<SPOG> spog_;
  mutable SecondarySet<POSG> posg_;
  mutable SecondarySet<OSPG> ospg_;
  IndexSet<GSPO> gspo_;
  mutable SecondarySet<GPOS> gpos_;
  mutable SecondarySet<GOSP> gosp_;
  absl::btree_set<core::TermId> graphs_;
  // Where the last insert into dspo_ and gspo_ went; forgotten on a removal.
  std::optional<IndexSet<DSPO>::iterator> dspo_last_;
  std::optional<IndexSet<GSPO>::iterator> gspo_last_;
  mutable std::thread job_;  // sorts handed-over queues; settle and the next hand-over wait for it
  mutable std::atomic<bool> job_stop_{false};  // asks the job to give up its sort
  std::atomic<bool> job_ended_{true};          // the job's sort has ended
  pid_t job_process_ = 0;    // the process that started it
  mutable std::atomic<bool> unsettled_{false};
  mutable std::atomic<std::uint64_t> drains_{0};  // queue_mark
  mutable absl::Mutex settle_mutex_;
};

}  // namespace quarn::store
