#pragma once
// Where a producer's parse goes: the quads in input order, then the end or the error.
// BatchSender, the load's, sends them in batches of QUAD_BATCH_SIZE.
#include <cstddef>
#include <utility>

#include "io/batch_returns.h"
#include "io/producer.h"

namespace quarn::io {

class QuadSink {
 public:
  virtual ~QuadSink() = default;
  // The next quad; false when nobody wants more.
  virtual bool add(rdf::Quad&& quad) = 0;
  // The end of the input.
  virtual void finish() = 0;
  // The error that ends the input.
  virtual void fail(RdfParseError error) = 0;
};

// A batch that comes back from the consumer is filled again in place: its quads are
// overwritten, so that a parser that fills them (slot, commit) reuses their strings.
class BatchSender final : public QuadSink {
 public:
  explicit BatchSender(ProducerChannel::Sender& sender) : sender_(sender) { batch_.reserve(QUAD_BATCH_SIZE); }

  // The place of the next quad, holding anything; commit adds what was written there.
  rdf::Quad& slot() {
    if (size_ == batch_.size()) batch_.emplace_back();
    return batch_[size_];
  }
  // Adds the quad written into slot(), sending the batch it fills. False when the receiver
  // has gone.
  bool commit() {
    if (++size_ < QUAD_BATCH_SIZE) return true;
    size_ = 0;
    if (sender_.send(std::exchange(batch_, {}))) return false;
    std::optional<QuadBatch> returned;
    if (BatchReturns* returns = current_batch_returns()) returned = returns->take();
    if (returned) batch_ = std::move(*returned);
    batch_.reserve(QUAD_BATCH_SIZE);
    return true;
  }
  // Adds a quad, sending the batch it fills. False when the receiver has gone. The quads
  // moved in have buffers of their own: a batch come back is emptied at once for them.
  bool add(rdf::Quad&& quad) override {
    if (size_ == 0) batch_.clear();
    batch_.push_back(std::move(quad));
    return commit();
  }
  // The end of the input: the short batch left, if any.
  void finish() override {
    batch_.resize(size_);
    if (!batch_.empty()) sender_.send(std::move(batch_));
  }
  // The error that ends the input; the short batch left is dropped.
  void fail(RdfParseError error) override { sender_.send(std::move(error)); }

 private:
  ProducerChannel::Sender& sender_;
  QuadBatch batch_;      // its first size_ quads are this batch's; the others are to be filled
  std::size_t size_ = 0;
};

}  // namespace quarn::io
