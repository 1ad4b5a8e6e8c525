#include "store/quad_index.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>

#include "util/cancel_flag.h"
#include "util/error.h"
#include "util/parallel_tasks.h"
#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::store {
namespace {

constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

std::array<std::uint64_t, 4> raw_ids(const EncodedQuad& q) {
  return {q.subject.raw(), q.predicate.raw(), q.object.raw(),
          q.graph_name ? q.graph_name->raw() : 0};
}

// Walks one index set from `begin` up to the last element not above `last`, rebuilding each
// element as a quad. The end is found by comparing as the walk goes: a second search of the
// tree for it would cost as much as the first, and most scans read only a few elements.
template <class Order>
class MemoryQuadIter final : public QuadIterator {
 public:
  using Iterator = typename IndexSet<Order>::const_iterator;
  MemoryQuadIter(Iterator begin, Iterator end, const typename Order::Key& last)
      : current_(begin), end_(end), last_(last) {}

  std::optional<QuadItem> next() override {
    if (current_ == end_ || KeyCompare<Order::N>()(*current_, last_) > 0) return std::nullopt;
    EncodedQuad quad = Order::quad(*current_);
    ++current_;
    return QuadItem(quad);
  }

 private:
  Iterator current_;
  Iterator end_;
  typename Order::Key last_;
};

template <class Order>
void print_set(std::ostream& out, const char* name, const IndexSet<Order>& set) {
  out << name << ": {";
  bool first = true;
  for (const auto& key : set) {
    out << (first ? "(" : ", (");
    for (std::size_t i = 0; i < Order::N; ++i)
      out << (i ? ", " : "") << core::TermId(key[i]).debug();
    out << ")";
    first = false;
  }
  out << "}";
}

// Inserts a key; true when it was not in the set. The search starts at the place of the key
// inserted before (`last`, which any other change of the set forgets): a load inserts the
// quads of one subject together and new subjects with growing ids, so that most keys go right
// before or after it, without a search from the root.
template <class Order>
bool insert_key(IndexSet<Order>& set, std::optional<typename IndexSet<Order>::iterator>& last,
                const typename Order::Key& key) {
  std::size_t before = set.size();
  auto hint = last.value_or(set.end());
  last.reset();  // a failed insert may have moved the elements
  last = set.insert(hint, key);
  return set.size() != before;
}

}  // namespace

bool QuadIndex::insert(const EncodedQuad& quad) {
  auto ids = raw_ids(quad);
  // Marked unsettled before any queue grows: an allocation failing between two queues must
  // not leave a queued key that the next read or removal would not apply first.
  if (quad.graph_name) {
    if (!insert_key<GSPO>(gspo_, gspo_last_, GSPO::key(ids))) return false;
    unsettled_.store(true, std::memory_order_release);
    // The five queues grow together, so they fill together.
    bool full = gpos_.add(GPOS::key(ids));
    full |= gosp_.add(GOSP::key(ids));
    full |= spog_.add(SPOG::key(ids));
    full |= posg_.add(POSG::key(ids));
    full |= ospg_.add(OSPG::key(ids));
    if (full) apply_in_background(gpos_, gosp_, spog_, posg_, ospg_);
    graphs_.insert(*quad.graph_name);
  } else {
    if (!insert_key<DSPO>(dspo_, dspo_last_, DSPO::key(ids))) return false;
    unsettled_.store(true, std::memory_order_release);
    bool full = dpos_.add(DPOS::key(ids));
    full |= dosp_.add(DOSP::key(ids));
    if (full) apply_in_background(dpos_, dosp_);
  }
  return true;
}

template <class Order>
bool QuadIndex::erase_stored(IndexSet<Order>& set,
                             std::optional<typename IndexSet<Order>::iterator>& last,
                             const typename Order::Key& key) {
  auto stored = set.find(key);
  if (stored == set.end()) return false;
  settle();
  last.reset();
  set.erase(stored);
  return true;
}

namespace {

// Drops `key` from the end of a queue, where a taken-back insert put it.
template <class Key, class Compare>
void unqueue_last(DeferredSet<Key, Compare>& deferred, const Key& key) {
  if (!deferred.pending.empty() && deferred.pending.back() == key) deferred.pending.pop_back();
}

}  // namespace

std::optional<bool> QuadIndex::take_back(const EncodedQuad& quad, std::uint64_t mark) {
  if (mark != queue_mark()) return std::nullopt;
  auto ids = raw_ids(quad);
  if (quad.graph_name) {
    auto stored = gspo_.find(GSPO::key(ids));
    if (stored == gspo_.end()) return false;
    gspo_last_.reset();
    gspo_.erase(stored);
    unqueue_last(gpos_, GPOS::key(ids));
    unqueue_last(gosp_, GOSP::key(ids));
    unqueue_last(spog_, SPOG::key(ids));
    unqueue_last(posg_, POSG::key(ids));
    unqueue_last(ospg_, OSPG::key(ids));
    return true;
  }
  auto stored = dspo_.find(DSPO::key(ids));
  if (stored == dspo_.end()) return false;
  dspo_last_.reset();
  dspo_.erase(stored);
  unqueue_last(dpos_, DPOS::key(ids));
  unqueue_last(dosp_, DOSP::key(ids));
  return true;
}

namespace {

// Quads from which a removal or insert of many spreads the sets over threads.
constexpr std::size_t CHANGES_PER_THREAD = std::size_t{1} << 16;

// Runs the tasks (one per index set) side by side, on the threads that changing `quads`
// quads is worth; every thread is joined before it returns.
void side_by_side(const std::vector<std::function<void()>>& tasks, std::size_t quads) {
  std::size_t threads = util::threads_worth(quads, CHANGES_PER_THREAD,
                                            std::min(tasks.size(), util::usable_cpus()));
  util::run_parallel_tasks(tasks.size(), threads, nullptr, [&](std::size_t task, util::TaskSlot) {
    tasks[task]();
    return true;
  });
}

// The keys of `quads` in one order, sorted (keys that come in that order already, the primary
// order of quads of one graph, say, are only checked).
template <class Order>
std::vector<typename Order::Key> sorted_keys(const std::vector<EncodedQuad>& quads) {
  std::vector<typename Order::Key> keys;
  keys.reserve(quads.size());
  for (const EncodedQuad& quad : quads) keys.push_back(Order::key(raw_ids(quad)));
  auto less = [](const auto& a, const auto& b) { return KeyCompare<Order::N>()(a, b) < 0; };
  if (std::is_sorted(keys.rbegin(), keys.rend(), less)) {
    std::reverse(keys.begin(), keys.end());  // the removals of a scope, undone latest first
  } else if (!std::is_sorted(keys.begin(), keys.end(), less)) {
    sort_keys(keys, less);
  }
  return keys;
}

// Removes the keys of `quads`, each held by the set or its queues, from a secondary set.
template <class Order>
void remove_from(SecondarySet<Order>& set, const std::vector<EncodedQuad>& quads) {
  set.remove_sorted(sorted_keys<Order>(quads));
}

// Removes the keys of `quads` from a set written at once, leaving in `quads` the quads it
// held; the set is walked forward in key order.
template <class Order>
void remove_stored(IndexSet<Order>& set, std::vector<EncodedQuad>& quads) {
  if (quads.empty()) return;
  std::vector<typename Order::Key> keys = sorted_keys<Order>(quads);
  quads.clear();
  auto at = set.end();
  for (const auto& key : keys) {
    if (at == set.end() || KeyCompare<Order::N>()(*at, key) != 0) at = set.find(key);
    if (at == set.end()) continue;
    at = set.erase(at);
    quads.push_back(Order::quad(key));
  }
}

}  // namespace

void QuadIndex::remove_many(std::vector<EncodedQuad>& quads) {
  // No thread touches the handed keys (a request being stopped does not wait for their sort).
  finish_job(JobEnd::UnlessCancelled);
  // The queues change order: no single take_back may rely on their ends any more.
  drains_.fetch_add(1, std::memory_order_relaxed);
  dspo_last_.reset();
  gspo_last_.reset();
  auto named_begin = std::partition(quads.begin(), quads.end(),
                                    [](const EncodedQuad& q) { return !q.graph_name; });
  std::vector<EncodedQuad> named(named_begin, quads.end());
  quads.erase(named_begin, quads.end());
  remove_stored<DSPO>(dspo_, quads);
  remove_stored<GSPO>(gspo_, named);
  // The seven other sets, each on its own (a million quads take about a second on one thread).
  std::vector<std::function<void()>> removals;
  if (!quads.empty()) {
    removals.push_back([&] { remove_from<DPOS>(dpos_, quads); });
    removals.push_back([&] { remove_from<DOSP>(dosp_, quads); });
  }
  if (!named.empty()) {
    removals.push_back([&] { remove_from<GPOS>(gpos_, named); });
    removals.push_back([&] { remove_from<GOSP>(gosp_, named); });
    removals.push_back([&] { remove_from<SPOG>(spog_, named); });
    removals.push_back([&] { remove_from<POSG>(posg_, named); });
    removals.push_back([&] { remove_from<OSPG>(ospg_, named); });
  }
  side_by_side(removals, quads.size() + named.size());
  quads.insert(quads.end(), named.begin(), named.end());
}

namespace {

// Adds the keys of `quads` (none of them in the set) to a set written at once: many by one
// walk that builds the merged tree by appends, a few by inserts in key order, each next to
// the one before. The set is unchanged or holds them all when memory runs out.
template <class Order>
void insert_stored(IndexSet<Order>& set, const std::vector<EncodedQuad>& quads) {
  if (quads.empty()) return;
  std::vector<typename Order::Key> keys = sorted_keys<Order>(quads);
  auto less = [](const auto& a, const auto& b) { return KeyCompare<Order::N>()(a, b) < 0; };
  if (keys.size() * 8 < set.size()) {
    auto at = set.end();
    for (const auto& key : keys) at = std::next(set.insert(at, key));
    return;
  }
  IndexSet<Order> merged;
  auto key = keys.begin();
  for (const auto& held : set) {
    for (; key != keys.end() && less(*key, held); ++key) merged.insert(merged.end(), *key);
    merged.insert(merged.end(), held);
  }
  for (; key != keys.end(); ++key) merged.insert(merged.end(), *key);
  set.swap(merged);
}

// Queues the keys of `quads` in a secondary set, its queue given their room at once.
template <class Order>
void queue_all(SecondarySet<Order>& deferred, const std::vector<EncodedQuad>& quads) {
  deferred.pending.reserve(deferred.pending.size() + quads.size());
  for (const EncodedQuad& quad : quads) (void)deferred.add(Order::key(raw_ids(quad)));
}

}  // namespace

void QuadIndex::insert_many(const std::vector<EncodedQuad>& quads) {
  std::vector<EncodedQuad> plain;
  std::vector<EncodedQuad> named;
  for (const EncodedQuad& quad : quads) (quad.graph_name ? named : plain).push_back(quad);
  std::optional<core::TermId> last_graph;
  for (const EncodedQuad& quad : named) {
    if (quad.graph_name != last_graph) graphs_.insert(*quad.graph_name);
    last_graph = quad.graph_name;
  }
  dspo_last_.reset();
  gspo_last_.reset();
  // Marked unsettled before any queue grows, as insert does. A queue grown full is applied by
  // the next insert or read.
  unsettled_.store(true, std::memory_order_release);
  std::vector<std::function<void()>> insertions;
  if (!plain.empty()) {
    insertions.push_back([&] { insert_stored<DSPO>(dspo_, plain); });
    insertions.push_back([&] { queue_all<DPOS>(dpos_, plain); });
    insertions.push_back([&] { queue_all<DOSP>(dosp_, plain); });
  }
  if (!named.empty()) {
    insertions.push_back([&] { insert_stored<GSPO>(gspo_, named); });
    insertions.push_back([&] { queue_all<GPOS>(gpos_, named); });
    insertions.push_back([&] { queue_all<GOSP>(gosp_, named); });
    insertions.push_back([&] { queue_all<SPOG>(spog_, named); });
    insertions.push_back([&] { queue_all<POSG>(posg_, named); });
    insertions.push_back([&] { queue_all<OSPG>(ospg_, named); });
  }
  side_by_side(insertions, quads.size());
}

namespace {

// Where the graph stands in a key of the order.
template <class Order>
constexpr std::size_t graph_position() {
  std::size_t at = 0;
  while (Order::slots[at] != Slot::G) ++at;
  return at;
}

template <class Order>
bool in_graphs(const typename Order::Key& key, const std::vector<std::uint64_t>& graphs) {
  return std::find(graphs.begin(), graphs.end(), key[graph_position<Order>()]) != graphs.end();
}

// Drops the keys of `graphs` from a queue, keeping the order of the others (so that an insert
// taken back later still finds its keys at the ends).
template <class Order>
void unqueue_graphs(std::vector<typename Order::Key>& queue,
                    const std::vector<std::uint64_t>& graphs) {
  std::erase_if(queue, [&](const auto& key) { return in_graphs<Order>(key, graphs); });
}

// Erases the keys of `graphs` from a set that leads with the graph: one range each.
template <class Order, class Set>
void erase_graph_ranges(Set& set, const std::vector<std::uint64_t>& graphs) {
  static_assert(graph_position<Order>() == 0);
  for (std::uint64_t graph : graphs) {
    typename Order::Key first{};
    first[0] = graph;
    typename Order::Key last;
    last.fill(MAX_ID);
    last[0] = graph;
    set.erase(set.lower_bound(first), set.upper_bound(last));
  }
}

// Erases the keys of `graphs` from a set whose keys end with the graph. Many go by a new tree
// of the kept keys built by appends; a few (or all, short of memory for the new tree) are
// erased in place as one walk meets them. A set whose graphs' keys are all still queued is
// only read.
template <class Order, class Set>
void erase_graph_keys(Set& set, const std::vector<std::uint64_t>& graphs) {
  auto held = [&](const auto& key) { return in_graphs<Order>(key, graphs); };
  std::size_t matching = static_cast<std::size_t>(std::count_if(set.begin(), set.end(), held));
  if (matching == 0) return;
  if (matching * 8 >= set.size()) {
    try {
      Set kept;
      for (const auto& key : set) {
        if (!held(key)) kept.insert(kept.end(), key);
      }
      set.swap(kept);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  for (auto at = set.begin(); at != set.end();) at = held(*at) ? set.erase(at) : std::next(at);
}

// The keys of `graphs` leave a secondary set and its queues.
template <class Order>
void remove_graphs_from(SecondarySet<Order>& deferred, const std::vector<std::uint64_t>& graphs) {
  if constexpr (graph_position<Order>() == 0) {
    erase_graph_ranges<Order>(deferred.set, graphs);
  } else {
    erase_graph_keys<Order>(deferred.set, graphs);
  }
  unqueue_graphs<Order>(deferred.pending, graphs);
  unqueue_graphs<Order>(deferred.handed, graphs);
  deferred.known_size = deferred.set.size() + deferred.handed.size();
}

}  // namespace

void QuadIndex::remove_graphs(const std::vector<core::TermId>& graphs) {
  if (graphs.empty()) return;
  // No thread touches the handed keys (a request being stopped does not wait for their sort).
  finish_job(JobEnd::UnlessCancelled);
  std::vector<std::uint64_t> raw;
  for (core::TermId graph : graphs) raw.push_back(graph.raw());
  gspo_last_.reset();
  std::vector<std::function<void()>> removals{
      [&] { erase_graph_ranges<GSPO>(gspo_, raw); },
      [&] { remove_graphs_from<GPOS>(gpos_, raw); },
      [&] { remove_graphs_from<GOSP>(gosp_, raw); },
      [&] { remove_graphs_from<SPOG>(spog_, raw); },
      [&] { remove_graphs_from<POSG>(posg_, raw); },
      [&] { remove_graphs_from<OSPG>(ospg_, raw); },
  };
  side_by_side(removals, gspo_.size());
}

bool QuadIndex::remove(const EncodedQuad& quad) {
  auto ids = raw_ids(quad);
  if (quad.graph_name) {
    if (!erase_stored<GSPO>(gspo_, gspo_last_, GSPO::key(ids))) return false;
    gpos_.set.erase(GPOS::key(ids));
    gosp_.set.erase(GOSP::key(ids));
    spog_.set.erase(SPOG::key(ids));
    posg_.set.erase(POSG::key(ids));
    ospg_.set.erase(OSPG::key(ids));
    return true;
  }
  if (!erase_stored<DSPO>(dspo_, dspo_last_, DSPO::key(ids))) return false;
  dpos_.set.erase(DPOS::key(ids));
  dosp_.set.erase(DOSP::key(ids));
  return true;
}

namespace {

// The background sorts running in the process. A fork waits until none runs and starts none
// until it is done: a child (whose copy of a memory store is its own) then never holds a queue
// half sorted by a thread that it does not have.
struct RunningSorts {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;  // guarded by mutex
};

RunningSorts* the_running_sorts = nullptr;  // set once, before the fork handlers read it

RunningSorts& running_sorts() {
  static RunningSorts* sorts = [] {
    the_running_sorts = new RunningSorts;
    ::pthread_atfork(
        [] {
          std::unique_lock lock(the_running_sorts->mutex);
          the_running_sorts->ended.wait(lock, [] { return the_running_sorts->count == 0; });
          lock.release();  // held across the fork
        },
        [] { the_running_sorts->mutex.unlock(); }, [] { the_running_sorts->mutex.unlock(); });
    return the_running_sorts;
  }();
  return *sorts;
}

}  // namespace

QuadIndex::~QuadIndex() { finish_job(JobEnd::Stop); }

void QuadIndex::finish_job(JobEnd end) const {
  if (!job_.joinable()) return;
  if (job_process_ != ::getpid()) {
    // In a forked child the thread is the parent's (its sort had ended before the fork): the
    // child can neither join nor detach it (glibc answers EINVAL), so the handle is forgotten
    // in place, never destroyed.
    new (&job_) std::thread();
    return;
  }
  if (end != JobEnd::Finish) {
    // Waits in ticks, looking at the cancel flag after each, until the job has ended or is
    // to give up.
    bool stop = end == JobEnd::Stop || util::current_cancelled();
    RunningSorts& sorts = running_sorts();
    std::unique_lock lock(sorts.mutex);
    while (!stop && !job_ended_.load(std::memory_order_acquire)) {
      sorts.ended.wait_for(lock, util::CancelFlag::TICK);
      lock.unlock();
      stop = util::current_cancelled();  // may run signal handlers: no lock held
      lock.lock();
    }
    if (stop) job_stop_.store(true, std::memory_order_relaxed);
  }
  job_.join();
  job_stop_.store(false, std::memory_order_relaxed);
}

void QuadIndex::end_job() noexcept { finish_job(JobEnd::UnlessCancelled); }

template <class... Sets>
void QuadIndex::apply_in_background(Sets&... sets) {
  finish_job(JobEnd::UnlessCancelled);
  // A request that is being stopped does not wait for the merges: its queues grow on until
  // the next read or removal applies them.
  bool merged = true;
  ((merged = sets.apply_handed(util::current_cancelled) && merged), ...);
  if (!merged) return;
  drains_.fetch_add(1, std::memory_order_relaxed);
  (sets.hand_over(), ...);
  RunningSorts& sorts = running_sorts();
  auto sort = [this, &sets...] {
    (sets.sort_handed([this] { return job_stop_.load(std::memory_order_relaxed); }), ...);
  };
  {
    std::lock_guard lock(sorts.mutex);
    ++sorts.count;
  }
  job_ended_.store(false, std::memory_order_relaxed);
  auto sort_and_end = [this, sort, &sorts] {
    sort();
    job_ended_.store(true, std::memory_order_release);
    std::lock_guard lock(sorts.mutex);
    --sorts.count;
    sorts.ended.notify_all();
  };
  try {
    job_ = util::start_thread(sort_and_end);
    job_process_ = ::getpid();
  } catch (...) {
    sort_and_end();
  }
}

void QuadIndex::settle() const { settle_with(JobEnd::Finish, [] { return false; }); }

bool QuadIndex::settle_unless_cancelled() const {
  return settle_with(JobEnd::UnlessCancelled, util::current_cancelled);
}

template <class Stop>
bool QuadIndex::settle_with(JobEnd end, Stop stop) const {
  if (!unsettled_.load(std::memory_order_acquire)) return true;
  absl::MutexLock lock(&settle_mutex_);
  if (!unsettled_.load(std::memory_order_relaxed)) return true;
  finish_job(end);
  drains_.fetch_add(1, std::memory_order_relaxed);
  auto release = [&](auto& deferred) {
    if (!deferred.apply(stop)) return false;
    decltype(deferred.pending)().swap(deferred.pending);  // an idle store keeps no buffer
    decltype(deferred.handed)().swap(deferred.handed);
    return true;
  };
  if (!(release(dpos_) && release(dosp_) && release(spog_) && release(posg_) && release(ospg_) &&
        release(gpos_) && release(gosp_))) {
    return false;
  }
  unsettled_.store(false, std::memory_order_release);
  return true;
}

bool QuadIndex::contains(const EncodedQuad& quad) const {
  auto ids = raw_ids(quad);
  return quad.graph_name ? gspo_.contains(GSPO::key(ids)) : dspo_.contains(DSPO::key(ids));
}

template <class Order>
QuadIter QuadIndex::range(const IndexSet<Order>& set, const Bounds& bounds) {
  typename Order::Key lo;
  typename Order::Key hi;
  for (std::size_t i = 0; i < Order::N; ++i) {
    const Bound& b = bounds[static_cast<std::size_t>(Order::slots[i])];
    lo[i] = b.lo;
    hi[i] = b.hi;
  }
  return std::make_unique<MemoryQuadIter<Order>>(set.lower_bound(lo), set.end(), hi);
}

QuadIter QuadIndex::select(Lead lead, GraphSelector graphs, const Bounds& bounds) const {
  settle();
  switch (graphs.kind) {
    case GraphSelector::Kind::DefaultGraph:
      switch (lead) {
        case Lead::SPO: return range<DSPO>(dspo_, bounds);
        case Lead::POS: return range<DPOS>(dpos_.set, bounds);
        case Lead::OSP: return range<DOSP>(dosp_.set, bounds);
      }
      break;
    case GraphSelector::Kind::Named: {
      Bounds named = bounds;
      named[static_cast<std::size_t>(Slot::G)] = {graphs.graph.raw(), graphs.graph.raw()};
      switch (lead) {
        case Lead::SPO: return range<GSPO>(gspo_, named);
        case Lead::POS: return range<GPOS>(gpos_.set, named);
        case Lead::OSP: return range<GOSP>(gosp_.set, named);
      }
      break;
    }
    case GraphSelector::Kind::AllNamed:
      switch (lead) {
        case Lead::SPO: return range<SPOG>(spog_.set, bounds);
        case Lead::POS: return range<POSG>(posg_.set, bounds);
        case Lead::OSP: return range<OSPG>(ospg_.set, bounds);
      }
      break;
    case GraphSelector::Kind::Any:
      return chain_quad_iters(select(lead, GraphSelector::default_graph(), bounds),
                              select(lead, GraphSelector::all_named(), bounds));
  }
  return empty_quad_iter();
}

QuadIter QuadIndex::scan(std::optional<core::TermId> subject,
                         std::optional<core::TermId> predicate, std::optional<core::TermId> object,
                         GraphSelector graphs) const {
  auto bound = [](std::optional<core::TermId> id) {
    return id ? Bound{id->raw(), id->raw()} : Bound{0, MAX_ID};
  };
  Bounds bounds{bound(subject), bound(predicate), bound(object), Bound{0, MAX_ID}};
  // The chosen order leads with exactly the bound positions, so every element of the range
  // matches.
  Lead lead = object && !predicate   ? Lead::OSP
              : predicate && !subject ? Lead::POS
                                      : Lead::SPO;
  return select(lead, graphs, bounds);
}

QuadIter QuadIndex::object_range(std::optional<core::TermId> subject,
                                 std::optional<core::TermId> predicate, core::TermId lo,
                                 core::TermId hi, GraphSelector graphs) const {
  if (lo > hi) return empty_quad_iter();
  Bounds bounds{Bound{0, MAX_ID},
                predicate ? Bound{predicate->raw(), predicate->raw()} : Bound{0, MAX_ID},
                Bound{lo.raw(), hi.raw()}, Bound{0, MAX_ID}};
  QuadIter iter = select(predicate ? Lead::POS : Lead::OSP, graphs, bounds);
  return subject ? filter_subject(std::move(iter), *subject) : std::move(iter);
}

bool QuadIndex::holds_quads_of(core::TermId graph) const {
  auto first = gspo_.lower_bound({graph.raw(), 0, 0, 0});
  return first != gspo_.end() && (*first)[0] == graph.raw();
}

bool QuadIndex::drop_graph(core::TermId graph) {
  // A graph without quads (one whose creation an abort takes back, say) goes without a scan,
  // which would settle the queues.
  if (!holds_quads_of(graph)) return graphs_.erase(graph) > 0;
  // The set is not changed while one of its ranges is walked: collect first.
  auto quads = collect_quads(scan(std::nullopt, std::nullopt, std::nullopt,
                                  GraphSelector::named(graph)));
  if (!quads) util::invariant_failure("an in-memory index scan yielded an error");
  for (const EncodedQuad& quad : *quads) remove(quad);
  return graphs_.erase(graph) > 0;
}

void QuadIndex::debug_print(std::ostream& out) const {
  settle();
  out << "QuadIndex { ";
  print_set<DSPO>(out, "dspo", dspo_);
  out << ", ";
  print_set<DPOS>(out, "dpos", dpos_.set);
  out << ", ";
  print_set<DOSP>(out, "dosp", dosp_.set);
  out << ", ";
  print_set<SPOG>(out, "spog", spog_.set);
  out << ", ";
  print_set<POSG>(out, "posg", posg_.set);
  out << ", ";
  print_set<OSPG>(out, "ospg", ospg_.set);
  out << ", ";
  print_set<GSPO>(out, "gspo", gspo_);
  out << ", ";
  print_set<GPOS>(out, "gpos", gpos_.set);
  out << ", ";
  print_set<GOSP>(out, "gosp", gosp_.set);
  out << ", graphs: {";
  bool first = true;
  for (core::TermId g : graphs_) {
    out << (first ? "" : ", ") << g.debug();
    first = false;
  }
  out << "} }";
}

}  // namespace quarn::store
