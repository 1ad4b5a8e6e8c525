#include "io/producer.h"

#include <exception>
#include <new>

#include "io/rdf_reader.h"
#include "util/exception_state.h"

namespace quarn::io {
namespace {

// Parses `input` and sends its quads in full batches, then the tail batch or the error.
void produce(ProducerChannel::Sender& sender, RdfFormat format, RdfInput input,
             std::optional<std::string> base) {
  QuadBatch batch;
  batch.reserve(QUAD_BATCH_SIZE);
  RdfReader reader(format, std::move(base), true, std::move(input));
  for (;;) {
    auto quad = reader.next_quad();
    if (!quad) {
      sender.send(std::move(quad).error());
      return;
    }
    if (!*quad) break;
    batch.push_back(std::move(**quad));
    if (batch.size() == QUAD_BATCH_SIZE) {
      QuadBatch next;
      next.reserve(QUAD_BATCH_SIZE);
      if (sender.send(std::exchange(batch, std::move(next)))) return;  // the consumer has gone
    }
  }
  if (!batch.empty()) sender.send(std::move(batch));
}

// Whatever goes wrong inside reaches the consumer as an error; only a failure to send that
// error (memory exhausted) leaves the body, for ProducerThread to record.
void run_guarded(ProducerChannel::Sender sender, RdfFormat format, RdfInput input,
                 std::optional<std::string> base) {
  try {
    produce(sender, format, std::move(input), std::move(base));
  } catch (const std::bad_alloc&) {
    sender.send(RdfParseError::out_of_memory());
  } catch (const std::exception& e) {
    sender.send(RdfParseError::plain(std::string("the parsing thread failed: ") + e.what()));
  } catch (...) {
    sender.send(RdfParseError::plain("the parsing thread failed"));
  }
}

}  // namespace

void load_producer(ProducerChannel::Sender sender, RdfFormat format, RdfInput input,
                   std::optional<std::string> base) {
  run_guarded(std::move(sender), format, std::move(input), std::move(base));
}

void validate_producer(ProducerChannel::Sender sender, RdfFormat format, RdfInput input,
                       std::optional<std::string> base) {
  run_guarded(std::move(sender), format, std::move(input), std::move(base));
}

ProducerThread::ProducerThread(std::function<void(ProducerChannel::Sender)> body) {
  auto [sender, receiver] = ProducerChannel::make(CHANNEL_BOUND);
  receiver_ = std::move(receiver);
  auto run = [this, body = std::move(body), sender = std::move(sender)]() mutable {
    util::take_exception_state();  // the producer may run out of memory
    ReadStopScope reads(stop_.get());
    try {
      body(std::move(sender));
    } catch (...) {
      failed_ = true;
    }
  };
  try {
    thread_ = std::thread(std::move(run));
  } catch (...) {
    // No thread (the system refused one): the sender is gone with `run`, so the stream ends at
    // once, and finish reports the failure.
    failed_ = true;
  }
}

bool ProducerThread::finish() {
  stop_->store(true, std::memory_order_relaxed);
  receiver_.close();
  if (thread_.joinable()) thread_.join();
  return !failed_;
}

}  // namespace quarn::io
