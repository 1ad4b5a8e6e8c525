#include "io/producer.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>

#include "io/batch_sender.h"
#include "io/line_producer.h"
#include "io/rdf_reader.h"
#include "util/spare_threads.h"
#include "util/thread_start.h"

namespace quarn::io {
namespace {

constexpr std::size_t MAX_PARSE_WORKERS = 15;

// What one worker takes of the address space, with room to spare: its stack (8 MiB), the
// malloc arena its first allocation reserves (64 MiB) and the chunks it parses.
constexpr std::size_t WORKER_ADDRESS_SPACE = std::size_t{256} << 20;

// How many workers the process's address-space limit leaves room for (no limit: any number).
// A thread whose first use of thread-local data finds no memory is aborted by the loader, so a
// process short of address space parses on the producer thread alone.
std::size_t workers_in_address_space() {
  std::size_t left = util::address_space_left();
  return left == SIZE_MAX ? SIZE_MAX : left / WORKER_ADDRESS_SPACE;
}

// The threads that parse a line-based input besides the producer: one fewer than the CPUs
// this process may run on (the consumer takes one), none on a single CPU, and no more than
// the address space has room for.
std::size_t parse_workers() {
  std::size_t cpus = util::usable_cpus();
  return std::min({cpus > 1 ? cpus - 1 : 0, MAX_PARSE_WORKERS, workers_in_address_space()});
}

// Parses `input` and sends its quads in full batches, then the tail batch or the error.
// N-Triples and N-Quads are parsed on `workers` worker threads when there are any.
void produce(ProducerChannel::Sender& sender, RdfFormat format, RdfInput input,
             std::optional<std::string> base, std::size_t workers) {
  BatchSender out(sender);
  ParserKind kind = parser_kind(format);
  if ((kind == ParserKind::NTriples || kind == ParserKind::NQuads) && workers > 0) {
    if (auto parsed = parse_base(base); !parsed) return out.fail(std::move(parsed.error()));
    BlankNodeLabels labels;
    send_lines_in_parallel(out, without_byte_order_mark(std::move(input)),
                           kind == ParserKind::NQuads, labels, workers);
    return;
  }
  RdfReader reader(format, std::move(base), true, std::move(input));
  for (;;) {
    auto read = reader.next_quad_into(out.slot());
    if (!read) return out.fail(std::move(read).error());
    if (!*read) break;
    if (!out.commit()) return;  // the consumer has gone
  }
  out.finish();
}

// Whatever goes wrong inside reaches the consumer as an error; only a failure to send that
// error (memory exhausted) leaves the body, for ProducerThread to record.
void run_guarded(ProducerChannel::Sender sender, RdfFormat format, RdfInput input,
                 std::optional<std::string> base, std::size_t workers) {
  try {
    produce(sender, format, std::move(input), std::move(base), workers);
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
  run_guarded(std::move(sender), format, std::move(input), std::move(base), parse_workers());
}

void validate_producer(ProducerChannel::Sender sender, RdfFormat format, RdfInput input,
                       std::optional<std::string> base, bool side_parsers) {
  run_guarded(std::move(sender), format, std::move(input), std::move(base),
              side_parsers ? parse_workers() : 0);
}

ProducerThread::ProducerThread(std::function<void(ProducerChannel::Sender)> body,
                               bool own_thread)
    : body_(std::move(body)) {
  auto [sender, receiver] = ProducerChannel::make(CHANNEL_BOUND);
  receiver_ = std::move(receiver);
  auto run = [this, sender = std::move(sender)]() mutable {
    ReadStopScope reads(stop_.get());
    BatchReturnsScope returned(returns_.get());
    run_body(std::move(sender));
  };
  if (!own_thread) return;  // the sender goes with `run`; the body waits for run_here
  // Nor under an address-space limit where malloc's arenas are not shared: a new thread may
  // make an arena of its own, whose reservation (64 MiB) stays mapped for good (after a load
  // that ran out of memory, every small query on a persistent store refused for want of the
  // room it took).
  if (util::address_space_left() != SIZE_MAX && !util::share_malloc_arenas()) return;
  try {
    thread_ = util::start_thread<util::StackThread>(std::move(run));
  } catch (...) {
    // No thread (the system refused one, or memory was short for its thread-local storage):
    // the channel's sender went with `run`, and the body waits for run_here.
  }
}

bool ProducerThread::run_here(Take take) {
  receiver_.close();
  ReadStopScope reads(stop_.get());
  BatchReturnsScope returned(returns_.get());
  run_body(ProducerChannel::Sender::direct(std::move(take)));
  return !failed_;
}

void ProducerThread::run_body(ProducerChannel::Sender sender) {
  try {
    body_(std::move(sender));
  } catch (const std::bad_alloc&) {
    failed_ = true;
    out_of_memory_ = true;
  } catch (...) {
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
