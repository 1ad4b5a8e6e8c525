// Probe shapes too large to read by the way: once probed often enough to be read whole, such a
// shape is read by the call that made it due only when that call has already spent about as
// long as the read costs; otherwise the cache's own thread reads it while the probes go on to
// the index. Either way every answer equals the memory store's, a write while the shape is
// read leaves no stale quad behind, and a store closed while a read runs closes cleanly.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "printers.h"
#include "rocks_beside_memory.h"
#include "util/call_clock.h"

namespace quarn::store {
namespace {

using core::TermId;
using Opt = std::optional<TermId>;

// Subjects enough that the default graph's quads of P pass the size a probe reads by the way.
constexpr int SUBJECTS = 2600;

class RocksDueShape : public RocksBesideMemory {
 protected:
  RocksDueShape() : RocksBesideMemory(SUBJECTS) {}

  // Probes the subjects from `first` on by subject, each answer against the memory store's,
  // until `stop` says so after a probe; how many were probed.
  template <class Stop>
  int probe_subjects(int first, Stop stop) {
    int probed = 0;
    for (int i = first; i < SUBJECTS; ++i) {
      const Opt s = iri(1000 + i);
      EXPECT_EQ(drain(rocks_->quads_for_pattern(s, P, std::nullopt, GraphSelector::default_graph())),
                drain(memory_->quads_for_pattern(s, P, std::nullopt, GraphSelector::default_graph())))
          << "subject " << i;
      ++probed;
      if (stop()) break;
    }
    return probed;
  }

  void probe_all(const std::string& where) {
    SCOPED_TRACE(where);
    probe_subjects(0, [] { return false; });
  }
};

TEST_F(RocksDueShape, ACallThatHasRunLongEnoughReadsTheShapeItself) {
  util::CallClock clock;
  // Far longer than the read of a few thousand quads costs.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int probed = probe_subjects(0, [&] { return rocks_->probe_shapes_held() == 1; });
  // Due once its misses, each worth reading 32 quads, reach the predicate's quads.
  const auto quads = drain(memory_->quads_for_pattern(std::nullopt, P, std::nullopt,
                                                      GraphSelector::any())).size();
  EXPECT_EQ(probed, static_cast<int>((quads + 31) / 32))
      << "the shape is held right after the probe that made it due";
  probe_all("answered from the shape");
}

TEST_F(RocksDueShape, AFreshCallLeavesTheShapeToTheCacheThread) {
  // No call clock: nothing spent, so every due shape past the small size goes to the thread.
  probe_all("while the shape is read on the side");
  rocks_->settle_probe_reads();
  EXPECT_EQ(rocks_->probe_shapes_held(), 1u);
  probe_all("answered from the shape");
}

TEST_F(RocksDueShape, AWriteWhileTheShapeIsReadLeavesNoStaleQuad) {
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "removal");
    rocks_->settle_probe_reads();
    probe_all("making the shape due");
    // The read may have ended or not: either way the write makes what it read stale.
    both({iri(1000 + SUBJECTS / 2), P, ABSENT, std::nullopt}, insert);
    rocks_->settle_probe_reads();
    probe_all("after the write");
  }
}

TEST_F(RocksDueShape, AStoreClosedWhileTheShapeIsReadClosesCleanly) {
  probe_all("making the shape due");
  rocks_.reset();  // stops the read and waits for its thread before the database closes
  auto reopened = RocksStorage::open(dir_.path());
  ASSERT_TRUE(reopened.has_value());
  rocks_ = std::move(*reopened);
  probe_all("reopened");
}

}  // namespace
}  // namespace quarn::store
