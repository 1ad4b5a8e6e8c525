#pragma once
// ShapeCache: the store's answers to join probes, kept in memory. A join probes one shape
// of pattern, a fixed predicate with the subject (or the object) bound and the other end
// open or bound too, once for every row of its other side, and the same queries come back
// request after request. Each probe is a seek into an index, which costs about as much as
// reading ten keys in a row. So the cache keeps two things, both dropped when the store
// changes:
// - the answer of each probe read to its end, by its bound end (and other end, when bound),
//   so that asking the same probe again costs a hash lookup instead of a seek;
// - a shape read whole: once a shape has been probed so often since the store last changed
//   that reading all of its quads would have cost less, the cache reads them once (the scan
//   with the bound end left open), groups them by the bound end and answers every later
//   probe of the shape from memory; the shape's single answers are dropped then.
//
// Answers are exactly the index's: a single answer is the probe's own scan, recorded item for
// item; the probe's index and the grouped scan's index order the quads of one bound end alike
// (the remaining positions in the same rotation of subject, predicate, object, then graph),
// and the grouping keeps the scan's order. The store stamps the cache with its change counter
// outside commit scopes only (a scope's reads bypass it), so a stamp names one content of the
// store; an answer recorded under a stamp the cache no longer holds is dropped. Readers run
// in parallel under the store's read lock, so the cache takes its own lock; the quads handed
// out are shared and never change.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/term_id.h"
#include "store/encoded_quad.h"
#include "store/quad_iter.h"

namespace quarn::store::rocks {

class ShapeCache {
 public:
  // A shape is read whole once its probes times this reach the predicate's quad count.
  static constexpr std::uint64_t SCAN_PER_PROBE = 8;
  // Probes of a shape before it is considered at all.
  static constexpr std::uint64_t MIN_PROBES = 64;
  // Quads the cache may hold in shapes read whole.
  static constexpr std::uint64_t QUAD_LIMIT = std::uint64_t{1} << 21;
  // Quads plus answers the cache may hold in single answers; past it they start over.
  static constexpr std::uint64_t ANSWER_LIMIT = std::uint64_t{1} << 20;
  // A longer answer is not kept.
  static constexpr std::uint64_t LONGEST_ANSWER = ANSWER_LIMIT / 16;

  // A probe: the predicate, the bound end and the graphs read; `other` is the other end
  // when that is bound too (a test for one quad, answered from the bound end's group).
  struct Probe {
    core::TermId predicate;
    bool by_subject;
    core::TermId end;
    GraphSelector graphs;
    std::optional<core::TermId> other;
  };

  // The quads of a probe: from memory when its answer or its shape is held, else the scan
  // `index` makes (recorded as the probe's answer once it is read to its end). The store's
  // `generation` stamps what is cached; `predicate_count` is the predicate's quad count;
  // `whole` scans the shape with the bound end open.
  QuadIter answer(const Probe& probe, std::uint64_t generation, std::uint64_t predicate_count,
                  const std::function<QuadIter()>& whole, const std::function<QuadIter()>& index);
  void clear();
  // Shapes whose quads are held for the store as of `generation`.
  std::size_t shapes_held(std::uint64_t generation) const;
  // Single probe answers held for the store as of `generation`.
  std::size_t answers_held(std::uint64_t generation) const;

 private:
  struct Shape {
    core::TermId predicate;
    GraphSelector::Kind kind;
    core::TermId graph;
    bool by_subject;

    friend bool operator==(const Shape&, const Shape&) = default;
    template <class H>
    friend H AbslHashValue(H h, const Shape& s) {
      return H::combine(std::move(h), s.predicate.raw(), s.kind, s.graph.raw(), s.by_subject);
    }
  };

  // A shape's quads grouped by the bound end, each group in scan order.
  struct Groups {
    std::vector<EncodedQuad> quads;
    absl::flat_hash_map<core::TermId, std::pair<std::uint32_t, std::uint32_t>, core::TermIdHash>
        spans;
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
  // A probe's recorded quads; none for an empty answer.
  using Answer = std::shared_ptr<const std::vector<EncodedQuad>>;

  struct Entry {
    std::uint64_t probes = 0;  // probes that went to the index
    bool refused = false;      // its scan failed or its quads do not fit
    std::shared_ptr<const Groups> groups;
    absl::flat_hash_map<Ends, Answer> answers;
  };

  class Recorder;

  // The shape's quads grouped; nothing when the scan fails or holds more than `room` quads.
  static std::shared_ptr<const Groups> read_groups(QuadIter scan, bool by_subject,
                                                   std::uint64_t room);
  static QuadIter group_iter(const std::shared_ptr<const Groups>& groups, const Probe& probe);
  static Shape shape_of(const Probe& probe);
  static Ends ends_of(const Probe& probe);
  // Empties the cache when the store changed since its stamp (mutex held).
  void restamp(std::uint64_t generation);
  // Keeps a probe's answer read to its end under the stamp it was read with.
  void record(const Shape& shape, const Ends& ends, std::uint64_t generation,
              std::vector<EncodedQuad> quads);
  // Drops every single answer (mutex held).
  void drop_answers();

  mutable std::mutex mutex_;
  absl::flat_hash_map<Shape, Entry> entries_;
  std::uint64_t generation_ = 0;
  std::uint64_t held_ = 0;
  std::uint64_t answer_cost_ = 0;  // quads plus answers held as single answers
};

}  // namespace quarn::store::rocks
