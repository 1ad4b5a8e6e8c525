/*
 * Runs a thread that takes quad batches from a channel, splits each by graph and writes it to the
 * runs it owns. Closing the sender ends the loop once waiting batches are drained, and the runs
 * come back through join.
 */
#include "store/rocks/bulk/spill_worker.h"

namespace quarn::store::rocks::bulk {

SpillWorker::SpillWorker(IndexRuns runs, FaultPoint faults) {
  auto [sender, receiver] = util::Channel<QuadBatch>::make(1);
  sender_ = std::move(sender);
  auto shared_receiver =
      std::make_shared<util::Channel<QuadBatch>::Receiver>(std::move(receiver));
  // std::function needs a copyable body, so the receiver and the runs are held through shared
  // pointers.
  auto shared_runs = std::make_shared<IndexRuns>(std::move(runs));
  thread_ = WorkerThread<IndexRuns>(
      "the spill worker",
      [receiver = std::move(shared_receiver), runs = std::move(shared_runs),
       faults = std::move(faults)]() -> StorageResult<IndexRuns> {
        // On an error the receiver closes (failing the next hand-off) and the runs go away
        // with this body's state, which unlinks them.
        while (std::optional<QuadBatch> batch = receiver->receive()) {
          if (util::current_cancel_flag_set()) {
            receiver->close();
            return std::unexpected(interrupted_error());
          }
          SplitRows rows = split_by_graph(*batch);
          *batch = {};
          // Checked before the write, so an injected fault leaves this batch out of the runs.
          auto fault = faults.check(BulkPhase::Spill);
          if (!fault) {
            receiver->close();
            return std::unexpected(std::move(fault).error());
          }
          auto written = runs->write_batch(std::move(rows));
          if (!written) {
            receiver->close();
            return std::unexpected(std::move(written).error());
          }
        }
        return std::move(*runs);
      });
}

StorageResult<IndexRuns> SpillWorker::join() {
  // The close must come first: the worker leaves its loop only when the channel ends, and joining
  // an open one would wait forever.
  sender_.close();
  return thread_.join();
}

}  // namespace quarn::store::rocks::bulk
