#pragma once
// Where a producer's parse goes: the quads in input order, then the end or the error.
// BatchSender, the load's, sends them in batches of QUAD_BATCH_SIZE.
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

class BatchSender final : public QuadSink {
 public:
  explicit BatchSender(ProducerChannel::Sender& sender) : sender_(sender) { batch_.reserve(QUAD_BATCH_SIZE); }

  // Adds a quad, sending the batch it fills. False when the receiver has gone.
  bool add(rdf::Quad&& quad) override {
    batch_.push_back(std::move(quad));
    if (batch_.size() < QUAD_BATCH_SIZE) return true;
    if (sender_.send(std::exchange(batch_, {}))) return false;
    std::optional<QuadBatch> returned;
    if (BatchReturns* returns = current_batch_returns()) returned = returns->take();
    if (returned) batch_ = std::move(*returned);
    batch_.reserve(QUAD_BATCH_SIZE);
    return true;
  }
  // The end of the input: the short batch left, if any.
  void finish() override {
    if (!batch_.empty()) sender_.send(std::move(batch_));
  }
  // The error that ends the input; the short batch left is dropped.
  void fail(RdfParseError error) override { sender_.send(std::move(error)); }

 private:
  ProducerChannel::Sender& sender_;
  QuadBatch batch_;
};

}  // namespace quarn::io
