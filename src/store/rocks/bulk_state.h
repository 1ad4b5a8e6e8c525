#pragma once
// BulkState: a running bulk load. Its quads and write operations are buffered and reach the
// database without the write-ahead log; the end of the load writes what is left, recounts
// the counters and flushes every column family, which is what makes the load durable.
#include <cstdint>
#include <string>
#include <vector>

#include <absl/container/btree_set.h>
#include <absl/container/flat_hash_map.h>

#include "core/term_id.h"
#include "store/encoded_quad.h"
#include "store/rocks/write_op.h"

namespace quarn::store::rocks {

// Buffered operations are written once more than this many are waiting.
inline constexpr std::size_t BULK_OPS_LIMIT = 65535;

struct BulkState {
  WriteOps buffered_ops;
  std::vector<EncodedQuad> buffered_quads;
  // Every term resolved in this load, by row: its dictionary entries may still be buffered.
  absl::flat_hash_map<std::string, core::TermId> distinct_terms;
  absl::btree_set<core::TermId> named_graphs;
};

}  // namespace quarn::store::rocks
