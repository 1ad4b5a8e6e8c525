#pragma once
// ProbeCache: the join probes of one request answered from memory. A join probes one shape
// of pattern, a fixed predicate with the subject (or the object) bound and the other end
// open, once for every row of its other side. Each probe is a seek into an index; on the
// persistent store a seek costs about as much as reading ten quads in a row. Once a shape
// has been probed so often that reading all of the predicate's quads would have cost less
// than the probes made so far, the cache reads them once (the same scan with the bound end
// left open), groups them by the bound end and answers every later probe of the shape from
// memory. The general evaluator's join steps keep tables of their own and so rarely reach
// it; it serves the bind join and every other reader that probes through the view.
//
// Answers are exactly the store's: the probe's index and the grouped scan's index order
// the quads of one bound end alike (the remaining positions in the same rotation of
// subject, predicate, object, then graph), and the grouping keeps the scan's order. The
// cached quads are the store's quads as of the storage's change counter; a change empties
// the cache. The access policy is applied by the caller to every answered quad, as to any
// scan.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/term_id.h"
#include "store/storage.h"

namespace quarn::engine {

class ProbeCache {
 public:
  // A shape is read whole once its probes times this reach the predicate's quad count.
  static constexpr std::uint64_t SCAN_PER_PROBE = 8;
  // Probes of a shape before it is considered at all.
  static constexpr std::uint64_t MIN_PROBES = 64;
  // Quads one request may hold in the cache.
  static constexpr std::uint64_t QUAD_LIMIT = std::uint64_t{1} << 21;

  // The quads of a probe from memory, or nothing when the probe goes to the store.
  std::optional<store::QuadIter> answer(const store::Storage& storage,
                                        std::optional<core::TermId> subject,
                                        std::optional<core::TermId> predicate,
                                        std::optional<core::TermId> object,
                                        store::GraphSelector graph);

  // Shapes whose quads are held.
  std::size_t shapes_held() const;

 private:
  struct Shape {
    core::TermId predicate;
    store::GraphSelector::Kind kind;
    core::TermId graph;
    bool by_subject;

    friend bool operator==(const Shape&, const Shape&) = default;
    template <class H>
    friend H AbslHashValue(H h, const Shape& s) {
      return H::combine(std::move(h), s.predicate.raw(), s.kind, s.graph.raw(), s.by_subject);
    }
  };

  // The shape's quads grouped by the bound end, each group in scan order.
  struct Groups {
    std::vector<store::EncodedQuad> quads;
    absl::flat_hash_map<core::TermId, std::pair<std::uint32_t, std::uint32_t>, core::TermIdHash>
        spans;
  };

  struct Entry {
    std::uint64_t probes = 0;
    bool refused = false;  // reading it whole would not pay, or its scan failed
    std::shared_ptr<const Groups> groups;
  };

  // Reads the shape whole; nothing when the scan fails or the quads do not fit the cache.
  std::shared_ptr<const Groups> read_shape(const store::Storage& storage, const Shape& shape,
                                           store::GraphSelector graph);

  absl::flat_hash_map<Shape, Entry> entries_;
  std::uint64_t generation_ = 0;
  std::uint64_t held_ = 0;
};

}  // namespace quarn::engine
