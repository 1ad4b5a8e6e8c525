#pragma once
// The quads of the graphs to validate read out of the store for the adapted engine's model:
// first as triples of store ids, then, on several threads, each distinct id given a slot and
// the triples rewritten as triples of slots. Which slot an id gets is of no consequence: the
// ids are decoded in ascending order of id whatever their slots.
#include <cstdint>
#include <vector>

#include "shacl/adapted/model.h"
#include "shacl/common/shacl_error.h"
#include "store/storage.h"
#include "util/cancel_flag.h"

namespace quarn::shacl::adapted {

struct StoreTriple {
  core::TermId s, p, o;
};

// Every quad of the selected graphs as a triple of store ids. `already`: bytes the model
// takes before; the read fails cleanly once the triples would take the model past
// `memory_limit` (each is kept as store ids now and three times as model ids later).
ShaclResult<std::vector<StoreTriple>> read_store_triples(const store::Storage& storage,
                                                         store::GraphSelector graph,
                                                         std::uint64_t memory_limit,
                                                         std::uint64_t already,
                                                         util::CancelCheck& cancel);

// Graphs as triples of slots, and the store id of each slot.
struct SlotGraphs {
  std::vector<core::TermId> ids;              // by slot
  std::vector<std::vector<TripleIds>> graphs;  // in the order given
  std::uint64_t memory_bytes() const { return ids.size() * (sizeof(core::TermId) + 16); }
};

// The ids of the graphs given slots, on up to `threads` threads.
ShaclResult<SlotGraphs> slot_graphs(std::vector<std::vector<StoreTriple>> graphs,
                                    std::size_t threads, util::CancelFlag* cancel);

// The bytes a model with this many triples (and their slots) takes, roughly.
inline std::uint64_t triple_bytes(std::uint64_t triples) {
  return triples * 4 * sizeof(TripleIds);
}

ShaclError too_large(std::uint64_t memory_limit);

}  // namespace quarn::shacl::adapted
