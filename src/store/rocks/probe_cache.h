#pragma once
// ProbeAnswerCache: the store's answers to join probes and predicate scans, kept in memory. A join
// probes one shape of pattern, a fixed predicate with the subject (or the object) bound and
// the other end open or bound too, once for every row of its other side; a query scans a
// predicate's quads; and the same queries come back request after request. Each probe is a
// seek into an index, which costs about as much as reading ten keys in a row, and reading
// keys costs more than reading quads from memory. So the cache keeps two things, both
// dropped when the store changes:
// - the answer of each probe or predicate scan as far as it was read: whole once a reading
//   reached its end, else its first quads, after which a later reading goes on in the index
//   just past the last quad held (and keeps the longer answer);
// - a shape read whole: once a shape has been probed so often since the store last changed
//   that reading all of its quads would have cost less (a small shape at half as many
//   probes), the cache reads them once (the scan with the bound end left open), groups them
//   by the bound end and answers every later probe of the shape from memory; the shape's
//   single answers are dropped then. The call whose probe finds the shape due reads it
//   itself when the read is small, when its batch's own misses of the shape pay for it, or
//   when it costs at most twice what the call has spent so far; another shape is read on
//   threads of the cache's own (ShapeReads), while the probe that made it due and those
//   after it read the index until it is held. So a call pays for its own probes and a read
//   in proportion, whatever the calls before it asked.
//
// Answers are exactly the index's: a single answer is the reading's own scan, recorded item
// for item, and its continuation is the same index range after the last key held; the
// probe's index and the grouped scan's index order the quads of one bound end alike (the
// remaining positions in the same rotation of subject, predicate, object, then graph), and
// the grouping keeps the scan's order. The store stamps the cache with its change counter
// outside commit scopes only (a scope's reads bypass it), so a stamp names one content of
// the store; an answer recorded under a stamp the cache no longer holds is dropped. Readers
// run in parallel under the store's read lock, so the cache takes its own lock; the quads
// handed out are shared and never change.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/functional/function_ref.h>
#include <absl/synchronization/mutex.h>

#include "core/term_id.h"
#include "store/encoded_quad.h"
#include "store/quad_iter.h"
#include "store/rocks/shape_reads.h"
#include "util/hash_tables.h"

namespace quarn::store::rocks {

class ProbeAnswerCache {
 public:
  // A shape is due to be read whole once its probes since the store last changed, times
  // this, reach the predicate's quad count: a seek costs about as much as reading this many
  // quads in a row. A batch whose own misses of a due shape reach it too reads the shape
  // itself.
  static constexpr std::uint64_t SCAN_PER_PROBE = 32;
  // A shape of at most this many quads is due at half those probes. Read on the side it
  // takes a few milliseconds, so reading it sooner (now and then one probed no further)
  // costs less than the requests that would seek it meanwhile. A larger shape's read runs
  // for tens of milliseconds beside the requests, slowing them, so it waits for its share.
  static constexpr std::uint64_t EARLY_SHAPE = 32768;
  // A due shape of at most this many quads is read by the probe that finds it due: it costs
  // about as much as a hundred seeks, well under a millisecond.
  static constexpr std::uint64_t SMALL_SHAPE = 4096;
  // A call reads a due shape itself when the read costs at most this many times what the
  // call has spent so far.
  static constexpr int CALL_SHARE = 2;
  // Reads of at least this many quads set the pace by which a read's cost is foreseen.
  static constexpr std::uint64_t TIMED_READ = 16384;
  // Probes of a shape before it is considered at all.
  static constexpr std::uint64_t MIN_PROBES = 64;
  // Quads the cache may hold in shapes read whole: 2^21 beside the least block cache,
  // scaled with the block cache's capacity (a store ten times larger probes shapes ten times
  // larger; an address-space limit's room makes it smaller).
  static std::uint64_t quad_limit();
  // Quads plus answers the cache may hold in single answers (2^20, scaled likewise); past
  // it they start over.
  static std::uint64_t answer_limit();
  // Of a longer reading only this many first quads are kept.
  static std::uint64_t longest_answer() { return answer_limit() / 16; }

  // Which end of the pattern a probe binds; neither for the scan of a predicate.
  enum class Bound : std::uint8_t { Subject, Object, Neither };

  // A probe: the predicate, the bound end and the graphs read; `other` is the other end
  // when that is bound too (a test for one quad, answered from the bound end's group).
  struct Probe {
    core::TermId predicate;
    Bound bound;
    core::TermId end;
    GraphSelector graphs;
    std::optional<core::TermId> other;
  };

  // The index scan of a probe's quads, and its continuation: the same quads that come after
  // a given one in the index's order. Only a reading that goes on past a held first part
  // keeps a continuation, so the caller makes one only then (`MakeAfter`); the scans are
  // borrowed for the call.
  using IndexScan = absl::FunctionRef<QuadIter()>;
  // The scan of a probe's shape with the bound end open, made on the reading thread: what
  // it reads must outlive the cache.
  using ShapeScan = std::function<QuadIter(const Probe&)>;
  using IndexScanAfter = std::function<QuadIter(const EncodedQuad& last)>;
  using MakeAfter = absl::FunctionRef<IndexScanAfter()>;

  // The quads of a probe: from memory as far as its answer or its shape is held, else from
  // the index (and the reading recorded as the probe's answer). The store's `generation`
  // stamps what is cached; `predicate_count` is the predicate's quad count; `whole` scans
  // the shape, when it is due to be read whole.
  QuadIter answer(const Probe& probe, std::uint64_t generation, std::uint64_t predicate_count,
                  const ShapeScan& whole, IndexScan index, MakeAfter after);
  // The probes of a batch (nothing at the places of probes the cache does not key), each
  // answered from memory when its answer or its shape is held whole (a shape due to be read
  // whole is read now when the batch's own misses of it pay for that, else queued as by
  // `answer`): calls `quad` with each answered probe's place and quads
  // (outside the cache's lock), and answers which places were answered; the caller reads the
  // others from the index (and may `keep` those readings). One hold of the lock finds what
  // answers every probe; the groups and quads of the probes ahead are then fetched into the
  // processor's caches while one is answered, since a large shape's lookups by keys in no
  // particular order would otherwise each wait on memory.
  std::vector<bool> replay_all(std::span<const std::optional<Probe>> probes, std::uint64_t generation,
                               absl::FunctionRef<std::uint64_t(core::TermId)> predicate_count,
                               const ShapeScan& whole,
                               absl::FunctionRef<void(std::size_t, const EncodedQuad&)> quad);
  // Keeps the quads of a probe read whole from the index under `generation`.
  void keep(const Probe& probe, std::uint64_t generation, std::vector<EncodedQuad> quads) {
    record(Slot{shape_of(probe), ends_of(probe), generation}, std::move(quads), true);
  }
  // Drops everything held, after stopping the shape reads.
  void clear();
  // Drops everything held; the shape reads go on (a read running records its shape again).
  void drop_held() ABSL_LOCKS_EXCLUDED(mutex_);
  // Waits until the shape reads queued so far have ended.
  void settle() const { reads_.settle(); }
  // Shapes whose quads are held for the store as of `generation`.
  std::size_t shapes_held(std::uint64_t generation) const;
  // Single answers held for the store as of `generation`, and how many of them are whole.
  std::size_t answers_held(std::uint64_t generation) const;
  std::size_t whole_answers_held(std::uint64_t generation) const;

 private:
  struct Shape {
    core::TermId predicate;
    GraphSelector::Kind kind;
    core::TermId graph;
    Bound bound;

    friend bool operator==(const Shape&, const Shape&) = default;
    template <class H>
    friend H AbslHashValue(H h, const Shape& s) {
      return H::combine(std::move(h), s.predicate.raw(), s.kind, s.graph.raw(), s.bound);
    }
  };

  // A shape's quads grouped by the bound end, each group in scan order, and where each group
  // lies: an open-addressed table with linear probing, at most half full, so that a key is
  // nearly always in the slot its hash names, and that one slot can be fetched ahead of a
  // lookup (a general hash map's key may lie anywhere in a run of slots).
  struct Groups {
    struct Span {
      core::TermId end;
      std::uint32_t first = 0, last = 0;  // a free slot while first == last
    };
    std::vector<EncodedQuad> quads;
    std::vector<Span> spans;  // a power of two of slots
    std::size_t home(core::TermId end) const { return core::TermIdHash{}(end) & (spans.size() - 1); }
    // The group of a bound end, or nothing.
    const Span* find(core::TermId end) const {
      for (std::size_t i = home(end);; i = (i + 1) & (spans.size() - 1)) {
        const Span& span = spans[i];
        if (span.first == span.last) return nullptr;
        if (span.end == end) return &span;
      }
    }
    void prefetch(core::TermId end) const { __builtin_prefetch(&spans[home(end)]); }
    // Places the group of a bound end not placed yet, in a table with room for it.
    void add(core::TermId end, std::uint32_t first, std::uint32_t last) {
      std::size_t i = home(end);
      while (spans[i].first != spans[i].last) i = (i + 1) & (spans.size() - 1);
      spans[i] = Span{end, first, last};
    }
  };

  // A probe's bound end and, for a test of one quad, its other end (`other` is unset then).
  struct Ends {
    core::TermId end;
    core::TermId other;
    bool both;

    friend bool operator==(const Ends&, const Ends&) = default;
    template <class H>
    friend H AbslHashValue(H h, const Ends& e) {
      return H::combine(std::move(h), e.end.raw(), e.other.raw(), e.both);
    }
  };
  // A reading's first quads, or all of them when `whole`.
  struct Reading {
    std::vector<EncodedQuad> quads;
    bool whole;
  };
  // A probe's recorded reading; none for a whole reading without quads.
  using Answer = std::shared_ptr<const Reading>;

  struct Entry {
    std::uint64_t probes = 0;  // probes that went to the index
    bool refused = false;      // its scan failed or its quads do not fit
    bool reading = false;      // a read of the shape whole is queued or running
    std::shared_ptr<const Groups> groups;
    util::HashMap<Ends, Answer> answers;
  };

  // Where a reading is recorded: its shape, its ends and the stamp it was read under.
  struct Slot {
    Shape shape;
    Ends ends;
    std::uint64_t generation;
  };

  class Recorder;
  class Replay;

  // The shape's quads grouped (`expected` of them counted); nothing when the scan fails,
  // holds more than `room` quads or is stopped, or when the calling thread's cancel flag says
  // stop (a call reading the shape itself looks at it every few thousand quads).
  static std::shared_ptr<const Groups> read_groups(QuadIter scan, bool by_subject,
                                                   std::uint64_t room, std::uint64_t expected,
                                                   std::stop_token stop);
  static QuadIter group_iter(const std::shared_ptr<const Groups>& groups, const Probe& probe);
  static Shape shape_of(const Probe& probe);
  static Ends ends_of(const Probe& probe);
  static std::uint64_t cost(const Answer& answer);
  // The entry of a shape, made when there is none.
  Entry& entry_of(const Shape& shape) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Counts a probe that found nothing held: the room for reading its shape whole, marked as
  // being read, or nothing when it is not time to (or the shape is refused or being read).
  std::optional<std::uint64_t> count_miss(Entry& entry, const Probe& probe,
                                          std::uint64_t predicate_count)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Reads a shape whole and keeps it; its groups, or nothing when it does not fit, the store
  // changed or the read was stopped.
  std::shared_ptr<const Groups> read_shape(const Slot& slot, const Probe& probe,
                                           std::uint64_t room, std::uint64_t expected,
                                           const ShapeScan& whole, std::stop_token stop)
      ABSL_LOCKS_EXCLUDED(mutex_);
  // Whether the call on this thread pays for reading a shape of `quads` whole itself: a small
  // one, or one whose read costs at most CALL_SHARE times what the call has spent so far (at
  // the pace of the last large read).
  bool call_pays_for(std::uint64_t quads) const;
  // Reads a due shape whole: on the cache's threads (nothing then), or, `here` or when no
  // thread is left for it, now on the calling thread (its groups, or nothing).
  std::shared_ptr<const Groups> due_shape(const Slot& slot, const Probe& probe,
                                          std::uint64_t room, std::uint64_t expected,
                                          const ShapeScan& whole, bool here)
      ABSL_LOCKS_EXCLUDED(mutex_);
  // Empties the cache when the store changed since its stamp.
  void restamp(std::uint64_t generation) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Drops every shape and answer.
  void empty() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Keeps a reading under the stamp it was read with, unless a longer one is held.
  void record(const Slot& slot, std::vector<EncodedQuad> quads, bool whole)
      ABSL_LOCKS_EXCLUDED(mutex_);
  // Drops every single answer.
  void drop_answers() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable absl::Mutex mutex_;
  util::HashMap<Shape, Entry> entries_ ABSL_GUARDED_BY(mutex_);
  std::uint64_t generation_ ABSL_GUARDED_BY(mutex_) = 0;
  std::uint64_t held_ ABSL_GUARDED_BY(mutex_) = 0;
  // Quads plus answers held as single answers.
  std::uint64_t answer_cost_ ABSL_GUARDED_BY(mutex_) = 0;
  // The pace of the last large read of a shape whole, in picoseconds a quad.
  std::atomic<std::uint64_t> quad_read_ps_{250'000};
  // Last, so that its reads end before what they use goes away.
  ShapeReads reads_;
};

}  // namespace quarn::store::rocks
