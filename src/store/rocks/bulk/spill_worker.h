#pragma once
// The spill worker of a bulk load: one thread, started at the first hand-off, that turns
// each batch of buffered quads into sorted run files (one per index order with rows). The
// channel holds one batch, so a hand-off waits only while the batch before it still waits.
#include <vector>

#include "store/encoded_quad.h"
#include "store/rocks/bulk/index_runs.h"
#include "store/rocks/bulk/worker_thread.h"
#include "store/rocks/bulk_tuning.h"
#include "util/channel.h"

namespace quarn::store::rocks::bulk {

using QuadBatch = std::vector<EncodedQuad>;

class SpillWorker {
 public:
  SpillWorker(IndexRuns runs, FaultPoint faults);

  // Hands a batch over; gives the batch back when the worker has ended, or when the load's
  // cancel flag says stop while the worker is still busy with the last one.
  std::optional<QuadBatch> send(QuadBatch batch) {
    return sender_.send_while(std::move(batch), [] { return !util::current_cancelled(); });
  }
  // Closes the channel, waits for the worker to write what waits, and returns its runs or
  // its first error (after which it has removed the runs it had listed).
  StorageResult<IndexRuns> join();
  // A worker dropped without join() is joined here, its result discarded.
  ~SpillWorker() { sender_.close(); }
  SpillWorker(SpillWorker&&) = delete;

 private:
  util::Channel<QuadBatch>::Sender sender_;
  WorkerThread<IndexRuns> thread_;
};

}  // namespace quarn::store::rocks::bulk
