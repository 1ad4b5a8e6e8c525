#pragma once
// Inserted batches going back to the producer thread that made them. The producer fills them
// again, quads and all: their strings are reused or freed by the thread that allocated them
// (a free from another thread waits on that thread's allocation arena, which the parser holds
// for every term it makes), and a batch's buffer, already mapped, is not allocated anew.
#include <cstddef>
#include <optional>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "rdf/term.h"

namespace quarn::io {

class BatchReturns {
 public:
  // A spent batch from the consumer. At most a couple wait; past that the caller frees it.
  void give_back(std::vector<rdf::Quad>&& batch);
  // A returned batch, its quads as the consumer left them, for the producer to fill again;
  // nothing when none waits.
  std::optional<std::vector<rdf::Quad>> take();

 private:
  static constexpr std::size_t BOUND = 2;
  absl::Mutex mutex_;
  std::vector<std::vector<rdf::Quad>> batches_ ABSL_GUARDED_BY(mutex_);
};

// Makes `returns` the calling thread's return path for the guard's life (the producer thread's,
// set by ProducerThread).
class BatchReturnsScope {
 public:
  explicit BatchReturnsScope(BatchReturns* returns);
  ~BatchReturnsScope();
  BatchReturnsScope(const BatchReturnsScope&) = delete;
  BatchReturnsScope& operator=(const BatchReturnsScope&) = delete;

 private:
  BatchReturns* previous_;
};

// The calling thread's return path, if it has one.
BatchReturns* current_batch_returns();

}  // namespace quarn::io
