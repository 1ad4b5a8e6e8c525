#pragma once
// The producer thread of a load: it parses one input and hands the quads over in batches of
// QUAD_BATCH_SIZE through a channel of CHANNEL_BOUND messages.
//
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/batch_returns.h"
#include "io/parse_error.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "io/read_stop.h"
#include "rdf/term.h"
#include "util/channel.h"
#include "util/stack_thread.h"

namespace quarn::io {

inline constexpr std::size_t QUAD_BATCH_SIZE = 8192;
inline constexpr std::size_t CHANNEL_BOUND = 2;

// Between 1 and QUAD_BATCH_SIZE quads in input order; only the last batch may be short.
using QuadBatch = std::vector<rdf::Quad>;
// A batch, or the error that ends the stream (always the last message).
using ProducerMessage = std::variant<QuadBatch, RdfParseError>;
using ProducerChannel = util::Channel<ProducerMessage>;

// The body of Store.load's producer: `input` as opened by open_rdf_input, parsed with `base`
// (for a file, its file_iri) unless the document declares its own; blank nodes are replaced
// by fresh ones. A failure inside (an exception, a failed allocation) is sent as an error
// message; only when even that send fails does it leave the body, which ProducerThread then
// records.
void load_producer(ProducerChannel::Sender sender, RdfFormat format, RdfInput input,
                   std::optional<std::string> base = std::nullopt);

// The body of Store.validate's producer: the shapes file as opened by open_plain_input, with
// `base` as for load_producer. Without `side_parsers` (a small file) N-Triples and N-Quads are
// parsed by the body alone, on no worker thread.
void validate_producer(ProducerChannel::Sender sender, RdfFormat format, RdfInput input,
                       std::optional<std::string> base = std::nullopt, bool side_parsers = true);

// The consumer's side: creates the channel, runs the producer body on its own thread and
// hands out its messages. finish (also run on destruction) drops the receiving end first and
// then joins the thread, so a producer blocked on a full channel ends at once.
//
// When the system refuses the thread (a limit on threads or on the address space), under an
// address-space limit where malloc's arenas are not shared (util::share_malloc_arenas), or
// without `own_thread` (an input too small to pay for one), the body runs on the consumer's
// thread instead, through run_here, which hands each message to the consumer as it is sent.
class ProducerThread {
 public:
  using Take = ProducerChannel::Sender::Take;

  explicit ProducerThread(std::function<void(ProducerChannel::Sender)> body,
                          bool own_thread = true);
  ProducerThread(const ProducerThread&) = delete;
  ProducerThread& operator=(const ProducerThread&) = delete;
  ~ProducerThread() { (void)finish(); }

  // The next message, or nothing once the producer has ended and every message was taken.
  std::optional<ProducerMessage> receive() { return receiver_.receive(); }
  // As receive, waiting at most `timeout`; nothing at all when no message came in that time.
  std::optional<std::optional<ProducerMessage>> receive_for(std::chrono::milliseconds timeout) {
    return receiver_.receive_for(timeout);
  }

  // Whether the body runs on a thread of its own; if not, run_here runs it.
  bool threaded() const { return thread_.joinable(); }
  // Runs the body on the calling thread, each message going to `take` as it is sent (`take`
  // answers false once it wants no more); false when the body did not return normally.
  [[nodiscard]] bool run_here(Take take);

  // Hands an inserted batch back to the producer thread, which frees it (batch_returns.h).
  void give_back(QuadBatch&& batch) { returns_->give_back(std::move(batch)); }

  // Ends the exchange and waits for the thread: its reads of a stream are called off first. False when the body did not return normally
  // (even reporting its failure failed): an end of stream seen before is then no success.
  [[nodiscard]] bool finish();
  // Whether the body that did not return normally ran out of memory (std::bad_alloc); read
  // after finish or run_here.
  bool out_of_memory() const { return out_of_memory_; }

 private:
  ProducerChannel::Receiver receiver_;
  // Calls off the thread's reads (read_stop.h); shared, as the thread reads it to its end.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<BatchReturns> returns_ = std::make_unique<BatchReturns>();
  std::function<void(ProducerChannel::Sender)> body_;
  util::StackThread thread_;
  // Written by the body's thread, read after the join.
  bool failed_ = false;
  bool out_of_memory_ = false;

  void run_body(ProducerChannel::Sender sender);
};

}  // namespace quarn::io
