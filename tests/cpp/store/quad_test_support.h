#pragma once
// Helpers shared by the store tests: an IRI's id by its number, and a scan read to its end.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/term_id.h"
#include "store/quad_iter.h"

namespace quarn::store {

inline core::TermId iri(std::uint64_t n) { return core::TermId::make(core::TermKind::Iri, n); }

// The scan's quads; a failing scan fails the test and gives what it read before.
inline std::vector<EncodedQuad> drain(QuadIter iter) {
  auto quads = collect_quads(std::move(iter));
  EXPECT_TRUE(quads.has_value());
  return quads.value_or(std::vector<EncodedQuad>{});
}

}  // namespace quarn::store
