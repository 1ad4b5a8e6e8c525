// Probe shapes too large to read by the way: once probed often enough to be read whole, such a
// shape is read by the call that made it due only when that call has already spent about as
// long as the read costs; otherwise the cache's own thread reads it while the probes go on to
// the index. Either way every answer equals the memory store's, a write while the shape is
// read leaves no stale quad behind, a call whose request is cancelled gives up its read, and a
// store closed while a read runs closes cleanly.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "printers.h"
#include "rocks_beside_memory.h"
#include "store/rocks/probe_cache.h"
#include "util/call_clock.h"
#include "util/cancel_flag.h"

namespace quarn::store {
namespace {

using core::TermId;
using Opt = std::optional<TermId>;

// Subjects enough that the default graph's quads of P pass the size a probe reads by the way.
constexpr int SUBJECTS = 2600;
// Subjects enough that the quads of P pass the size of a shape due early.
constexpr int LARGE_SUBJECTS = 11000;

class DueShape : public RocksBesideMemory {
 protected:
  explicit DueShape(int subjects) : RocksBesideMemory(subjects) {}

  // Probes the subjects from `first` on by subject, each answer against the memory store's,
  // until `stop` says so after a probe; how many were probed.
  template <class Stop>
  int probe_subjects(int first, Stop stop) {
    int probed = 0;
    for (int i = first; i < subjects_; ++i) {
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

  std::uint64_t predicate_quads() {
    return drain(memory_->quads_for_pattern(std::nullopt, P, std::nullopt, GraphSelector::any()))
        .size();
  }

  // A call that has run far longer than the read of the shape costs reads it itself, on the
  // probe whose miss makes it due: the one whose misses, each worth reading `per_probe`
  // quads, reach the predicate's quads.
  void expect_read_by_the_call_at(std::uint64_t per_probe) {
    util::CallClock clock;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int probed = probe_subjects(0, [&] { return rocks_->probe_shapes_held() == 1; });
    const std::uint64_t quads = predicate_quads();
    EXPECT_EQ(probed, static_cast<int>((quads + per_probe - 1) / per_probe))
        << "the shape is held right after the probe that made it due";
    probe_all("answered from the shape");
  }
};

class RocksDueShape : public DueShape {
 protected:
  RocksDueShape() : DueShape(SUBJECTS) {}
};

class RocksLargeDueShape : public DueShape {
 protected:
  RocksLargeDueShape() : DueShape(LARGE_SUBJECTS) {}
};

using Cache = rocks::ProbeAnswerCache;

TEST_F(RocksDueShape, ACallThatHasRunLongEnoughReadsTheShapeItself) {
  // A shape this small is due at half the misses.
  ASSERT_LE(predicate_quads(), Cache::EARLY_SHAPE);
  expect_read_by_the_call_at(2 * Cache::SCAN_PER_PROBE);
}

TEST_F(RocksLargeDueShape, ALargerShapeIsDueOnlyOnceItsMissesPayForItsRead) {
  ASSERT_GT(predicate_quads(), Cache::EARLY_SHAPE);
  expect_read_by_the_call_at(Cache::SCAN_PER_PROBE);
}

// A call whose request is cancelled gives up the read it would pay for (its probes go on to
// the index, and the request stops at its next look at the flag); the shape is not refused for
// that, and a later call reads it.
TEST_F(RocksDueShape, ACancelledCallGivesUpItsReadAndALaterCallReadsTheShape) {
  // Past the probe that makes the shape due (as in the test above), then other subjects.
  const auto per_probe = 2 * Cache::SCAN_PER_PROBE;
  const int past_due = static_cast<int>((predicate_quads() + per_probe - 1) / per_probe) + 10;
  ASSERT_LT(past_due, SUBJECTS);
  {
    util::CancelFlag cancelled;
    cancelled.cancel();
    util::CurrentCancelFlag current(&cancelled);
    util::CallClock clock;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int probed = 0;
    probe_subjects(0, [&] { return ++probed == past_due; });
    EXPECT_EQ(rocks_->probe_shapes_held(), 0u);
  }
  util::CallClock clock;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  probe_subjects(past_due, [] { return false; });
  EXPECT_EQ(rocks_->probe_shapes_held(), 1u);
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
