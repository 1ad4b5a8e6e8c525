#pragma once
// ShapeCache: the store's answers to join probes, kept in memory once a shape of probe is
// asked often. A join probes one shape of pattern, a fixed predicate with the subject (or
// the object) bound and the other end open, once for every row of its other side, and the
// same queries come back request after request. Each probe is a seek into an index, which
// costs about as much as reading ten keys in a row. Once a shape has been probed so often
// since the store last changed that reading all of its quads would have cost less, the
// cache reads them once (the scan with the bound end left open), groups them by the bound
// end and answers every later probe of the shape from memory, until the store changes.
//
// Answers are exactly the index's: the probe's index and the grouped scan's index order the
// quads of one bound end alike (the remaining positions in the same rotation of subject,
// predicate, object, then graph), and the grouping keeps the scan's order. The store stamps
// the cache with its change counter outside commit scopes only (a scope's reads bypass it),
// so a stamp names one content of the store. Readers run in parallel under the store's read
// lock, so the cache takes its own lock; the grouped quads are shared and never change.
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
  // Quads the cache may hold.
  static constexpr std::uint64_t QUAD_LIMIT = std::uint64_t{1} << 21;

  // A probe: the predicate, the bound end and the graphs read; `other` is the other end
  // when that is bound too (a test for one quad, answered from the bound end's group).
  struct Probe {
    core::TermId predicate;
    bool by_subject;
    core::TermId end;
    GraphSelector graphs;
    std::optional<core::TermId> other;
  };

  // The quads of a probe from memory, or nothing when the probe goes to the index. The
  // store's `generation` stamps what is cached; `predicate_count` is the predicate's quad
  // count; `whole` scans the shape with the bound end open.
  std::optional<QuadIter> answer(const Probe& probe, std::uint64_t generation,
                                 std::uint64_t predicate_count,
                                 const std::function<QuadIter()>& whole);
  void clear();
  // Shapes whose quads are held for the store as of `generation`.
  std::size_t shapes_held(std::uint64_t generation) const;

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

  struct Entry {
    std::uint64_t probes = 0;
    bool refused = false;  // its scan failed or its quads do not fit
    std::shared_ptr<const Groups> groups;
  };

  // The shape's quads grouped; nothing when the scan fails or holds more than `room` quads.
  static std::shared_ptr<const Groups> read_groups(QuadIter scan, bool by_subject,
                                                   std::uint64_t room);
  static QuadIter group_iter(const std::shared_ptr<const Groups>& groups, const Probe& probe);
  // Empties the cache when the store changed since its stamp (mutex held).
  void restamp(std::uint64_t generation);

  mutable std::mutex mutex_;
  absl::flat_hash_map<Shape, Entry> entries_;
  std::uint64_t generation_ = 0;
  std::uint64_t held_ = 0;
};

}  // namespace quarn::store::rocks
