#include "engine/load/load_file.h"

#include <malloc.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <variant>

#include "io/file_iri.h"
#include "io/producer.h"
#include "util/cancel_flag.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::engine {
namespace {

// Quads from which a load hands its freed batch memory back before the settle.
constexpr std::uint64_t LOAD_TRIM_QUADS = 32 * io::QUAD_BATCH_SIZE;

// encode_quad with the terms a load repeats most answered without the dictionary: the subject
// and graph of the previous quad (statements come grouped by subject), and every predicate
// seen so far. Ids stay valid for the whole load, which removes nothing. The previous quad's
// terms are those of the batch being encoded, not copies: forget_batch before it goes.
class LoadEncoder {
 public:
  explicit LoadEncoder(store::Storage& storage) : storage_(storage) {}

  store::StorageResult<store::EncodedQuad> encode(const rdf::Quad& quad) {
    store::EncodedQuad out;
    if (!subject_ || *subject_ != quad.subject) {
      QUARN_TRY(subject_id_, storage_.intern(quad.subject));
      subject_ = &quad.subject;
    }
    out.subject = subject_id_;
    auto known = predicates_.find(quad.predicate.value());
    if (known != predicates_.end()) {
      out.predicate = known->second;
    } else {
      QUARN_TRY(out.predicate, storage_.intern(quad.predicate));
      predicates_.emplace(quad.predicate.value(), out.predicate);
    }
    QUARN_TRY(out.object, storage_.intern(quad.object));
    if (quad.graph_name) {
      if (!graph_ || *graph_ != *quad.graph_name) {
        QUARN_TRY(graph_id_, storage_.intern(*quad.graph_name));
        graph_ = &*quad.graph_name;
      }
      out.graph_name = graph_id_;
    }
    return out;
  }

  void forget_batch() {
    subject_ = nullptr;
    graph_ = nullptr;
  }

 private:
  store::Storage& storage_;
  const rdf::Term* subject_ = nullptr;
  core::TermId subject_id_;
  const rdf::Term* graph_ = nullptr;
  core::TermId graph_id_;
  util::HashMap<std::string, core::TermId> predicates_;  // predicates are IRIs
};

constexpr std::chrono::milliseconds RECEIVE_SLICE{20};

// Encodes and inserts a batch quad by quad; the number of new quads. Outside a commit scope
// and a bulk load the batch gets a scope of its own, so that a failure part-way (an error, or
// an allocation failure, whose scope the store's handle aborts) drops the unfinished batch and
// keeps the whole ones before it.
std::expected<std::uint64_t, RequestError> insert_quads(store::Storage& storage,
                                                        LoadEncoder& encoder,
                                                        const io::QuadBatch& batch) {
  bool scoped = !storage.scope_open() && !storage.bulk_running();
  if (scoped) {
    auto begun = storage.begin_scope();
    if (!begun) return std::unexpected(RequestError::storage(std::move(begun.error())));
  }
  auto failed = [&](store::StorageError error) {
    if (scoped) storage.abort_scope();
    return std::unexpected(RequestError::storage(std::move(error)));
  };
  std::uint64_t added = 0;
  for (const rdf::Quad& quad : batch) {
    auto encoded = encoder.encode(quad);
    if (!encoded) return failed(std::move(encoded.error()));
    auto is_new = storage.insert(*encoded);
    if (!is_new) return failed(std::move(is_new.error()));
    if (*is_new) ++added;
  }
  if (scoped) {
    auto committed = storage.commit_scope();
    if (!committed) return failed(std::move(committed.error()));
  }
  return added;
}

using Outcome = std::expected<std::uint64_t, RequestError>;

// What the consumer of a load does with each message: inserts its batch, or ends the load on
// its error. The number of new quads so far in added().
class Consumer {
 public:
  Consumer(store::Storage& storage, io::ProducerThread& producer,
           const std::optional<rdf::Term>& graph, const std::optional<std::string>& path,
           util::CancelFlag* cancel_flag)
      : storage_(storage), producer_(producer), graph_(graph), path_(path), encoder_(storage),
        cancel_(cancel_flag) {}

  // Nothing while the load goes on; its outcome once the message ends it. A producer that ran
  // out of memory raises std::bad_alloc here, so that it ends the load as one on this thread.
  std::optional<Outcome> take(io::ProducerMessage& message) {
    if (auto* error = std::get_if<io::RdfParseError>(&message)) {
      if (error->kind == io::RdfParseError::Kind::OutOfMemory) throw std::bad_alloc();
      if (path_) error->source = *path_;
      return std::unexpected(RequestError::rdf_parse(std::move(*error)));
    }
    // Read between batches, so that an interrupted load keeps whole batches as a failed one.
    if (cancel_.now()) return std::unexpected(RequestError::interrupted());
    io::QuadBatch& batch = std::get<io::QuadBatch>(message);
    if (graph_) {
      for (rdf::Quad& quad : batch) {
        if (!quad.graph_name) quad.graph_name = graph_;
      }
    }
    // A store that writes a batch at once keeps it whole or not at all; the others get the
    // quads one by one.
    auto batched = storage_.insert_batch(batch);
    if (!batched) return std::unexpected(RequestError::storage(std::move(batched.error())));
    if (*batched) {
      added_ += **batched;
    } else {
      auto inserted = insert_quads(storage_, encoder_, batch);
      encoder_.forget_batch();
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      added_ += *inserted;
    }
    // The producer frees it, and fills its buffer again.
    producer_.give_back(std::move(batch));
    return std::nullopt;
  }

  std::uint64_t added() const { return added_; }

 private:
  store::Storage& storage_;
  io::ProducerThread& producer_;
  const std::optional<rdf::Term>& graph_;
  const std::optional<std::string>& path_;
  LoadEncoder encoder_;
  util::CancelCheck cancel_;
  std::uint64_t added_ = 0;
};

// Receives and inserts until the stream ends or fails.
Outcome consume(io::ProducerThread& producer, Consumer& consumer, util::CancelFlag* cancel_flag) {
  for (;;) {
    // Waits in slices, so that an interruption lands while the producer waits for input.
    auto received = producer.receive_for(RECEIVE_SLICE);
    if (!received) {
      // While it waits, a flag is read after each of its ticks (a flag that does not tick is
      // read between batches only).
      if (cancel_flag && cancel_flag->due() && cancel_flag->cancelled()) {
        return std::unexpected(RequestError::interrupted());
      }
      continue;
    }
    std::optional<io::ProducerMessage>& message = *received;
    if (!message) break;
    if (auto ended = consumer.take(*message)) return std::move(*ended);
  }
  return consumer.added();
}

// Runs the producer's body on this thread (the system refused it one), inserting each batch as
// it is sent. What the consumer throws (an allocation failure) stops the body, as a consumer
// gone, and is thrown again once the body has returned.
Outcome consume_here(io::ProducerThread& producer, Consumer& consumer, bool& body_ended) {
  std::optional<Outcome> ended;
  std::exception_ptr thrown;
  body_ended = producer.run_here([&](io::ProducerMessage& message) {
    if (ended || thrown) return false;
    try {
      ended = consumer.take(message);
    } catch (...) {
      thrown = std::current_exception();
    }
    return !ended && !thrown;
  });
  if (thrown) std::rethrow_exception(thrown);
  if (ended) return std::move(*ended);
  return consumer.added();
}

// The outcome of a producer whose body did not return normally: one that ran out of memory
// even for sending its error ends the load as an allocation failure on this thread.
Outcome producer_failed(const io::ProducerThread& producer) {
  if (producer.out_of_memory()) throw std::bad_alloc();
  return std::unexpected(RequestError::message("a scoped thread panicked"));
}

}  // namespace

std::expected<std::uint64_t, RequestError> load_from_producer(
    store::Storage& storage, std::function<void(io::ProducerChannel::Sender)> body,
    const std::optional<rdf::Term>& graph, const std::optional<std::string>& path,
    util::CancelFlag* cancel, bool own_thread) {
  io::ProducerThread producer(std::move(body), own_thread);
  Consumer consumer(storage, producer, graph, path, cancel);
  if (!producer.threaded()) {
    bool body_ended = true;
    auto outcome = consume_here(producer, consumer, body_ended);
    if (!body_ended) return producer_failed(producer);
    return outcome;
  }
  auto outcome = consume(producer, consumer, cancel);
  // Closing the receiving end first lets a producer blocked on a full channel end at once.
  if (!producer.finish()) return producer_failed(producer);
  return outcome;
}

std::expected<std::uint64_t, RequestError> load_file(store::Storage& storage, io::RdfFormat format,
                                                     io::RdfInput input,
                                                     const std::optional<rdf::Term>& graph,
                                                     bool bulk, std::optional<std::string> path,
                                                     util::CancelFlag* cancel) {
  if (bulk) {
    auto begun = storage.begin_bulk();
    if (!begun) return std::unexpected(RequestError::storage(std::move(begun.error())));
  }
  std::optional<std::string> base;
  if (path) base = io::file_iri(*path);
  // The thread body must be copyable; the input moves into it through a shared holder.
  auto held = std::make_shared<io::RdfInput>(std::move(input));
  auto outcome = load_from_producer(
      storage,
      [format, held, base = std::move(base)](io::ProducerChannel::Sender sender) {
        io::load_producer(std::move(sender), format, std::move(*held), base);
      },
      graph, path, cancel);
  // The parse's batches, freed by now, go back to the system before the indexes take their
  // final shape, so that they add nothing to the load's peak memory. A trim walks the whole
  // heap, so a small load, whose batches are few, skips it.
  if (outcome && *outcome >= LOAD_TRIM_QUADS) ::malloc_trim(0);
  // The indexes are ready when the load returns, so the first query does not pay for them. A
  // load that failed or was stopped leaves that to the first read, and so does one stopped
  // while it settles (it keeps every batch).
  if (outcome) {
    util::CurrentCancelFlag current(cancel);
    storage.settle();
    if (cancel && cancel->is_set()) outcome = std::unexpected(RequestError::interrupted());
  }
  if (bulk) {
    auto ended = storage.end_bulk();
    if (!ended) outcome = std::unexpected(RequestError::storage(std::move(ended.error())));
    // A thread of the bulk load that ran out of memory failed it with ENOMEM; the store has
    // ended the load as it ends any failed one, and the failure is raised as what it was.
    if (!outcome && outcome.error().kind() == RequestError::Kind::Storage &&
        outcome.error().error_number() == ENOMEM) {
      throw std::bad_alloc();
    }
  }
  return outcome;
}

}  // namespace quarn::engine
