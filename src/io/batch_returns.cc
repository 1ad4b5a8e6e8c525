/*
 * Passes spent quad batches back to their producer through a small stack under a mutex. A
 * thread-local pointer tells code on a thread which stack is its own, and BatchReturnsScope sets
 * and restores it.
 */
#include "io/batch_returns.h"

#include <utility>

namespace quarn::io {
namespace {

thread_local BatchReturns* current_returns = nullptr;

}  // namespace

void BatchReturns::give_back(std::vector<rdf::Quad>&& batch) {
  absl::MutexLock lock(&mutex_);
  // Past the bound the batch is not moved from, so the caller still owns its quads.
  if (batches_.size() < BOUND) batches_.push_back(std::move(batch));
}

std::optional<std::vector<rdf::Quad>> BatchReturns::take() {
  std::optional<std::vector<rdf::Quad>> batch;
  {
    absl::MutexLock lock(&mutex_);
    if (batches_.empty()) return batch;
    batch = std::move(batches_.back());
    batches_.pop_back();
  }
  return batch;
}

// The old pointer is saved before the body overwrites it, so scopes may nest if they end in
// reverse order.
BatchReturnsScope::BatchReturnsScope(BatchReturns* returns) : previous_(current_returns) {
  current_returns = returns;
}

BatchReturnsScope::~BatchReturnsScope() { current_returns = previous_; }

BatchReturns* current_batch_returns() { return current_returns; }

}  // namespace quarn::io
