#pragma once
// Quad iterators of the persistent store: the scan of one index family's key range, and the
// overlay that shows an open commit scope's writes on top of a stored scan.
#include <memory>
#include <string_view>

#include "store/quad_iter.h"
#include "store/rocks/cursor_pool.h"
#include "store/rocks/key_cursor.h"
#include "store/rocks/scope_state.h"

namespace quarn::store::rocks {

// The quads of the keys of one index family (whose name gives the id order) that a cursor
// walks. A key of the wrong width is one error item; the walk goes on after it. The cursor
// goes back to `pool` (made with `total_order`) when the scan ends.
QuadIter index_iter(std::string_view family, std::unique_ptr<KeyCursor> cursor,
                    CursorPool& pool, bool total_order);

// The one quad `quad` when `present`, else nothing: a scan whose every position is bound.
QuadIter single_quad_iter(const EncodedQuad& quad, bool present);

// The quads of `stored` that the scope did not remove, then those of `added` (the scope's
// own inserts matching the same pattern).
QuadIter scope_overlay(QuadIter stored, const ScopeState& scope, QuadIter added);

// A scan that yields one error item and ends.
QuadIter error_quad_iter(StorageError error);

// The items of `inner` whose object id lies in [lowest, highest]; error items pass through.
QuadIter filter_object_range(QuadIter inner, core::TermId lowest, core::TermId highest);

}  // namespace quarn::store::rocks
