#pragma once
// QuadIter: the lazy, single-pass scan that every Storage returns. Each item is an
// EncodedQuad or a StorageError. An iterator borrows its storage: nothing may write to the
// storage while one of its scans is alive (callers that change what they scan collect first).
#include <memory>
#include <optional>
#include <vector>

#include "store/encoded_quad.h"
#include "store/storage_error.h"

namespace quarn::store {

using QuadItem = StorageResult<EncodedQuad>;

class QuadIterator {
 public:
  virtual ~QuadIterator() = default;
  // The next item, or nothing once the scan is exhausted.
  virtual std::optional<QuadItem> next() = 0;
};

using QuadIter = std::unique_ptr<QuadIterator>;

// An iterator that yields nothing.
QuadIter empty_quad_iter();
// Every item of `first`, then every item of `second`.
QuadIter chain_quad_iters(QuadIter first, QuadIter second);
// The items of `inner` whose subject is `subject`; error items pass through.
QuadIter filter_subject(QuadIter inner, core::TermId subject);

// Drains a scan: its quads in iteration order, or the first error item (the partial list is
// dropped). The iterator is released either way.
StorageResult<std::vector<EncodedQuad>> collect_quads(QuadIter iter);

}  // namespace quarn::store
