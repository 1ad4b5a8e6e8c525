#include "io/line_producer.h"

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "io/line_chunks.h"
#include "io/quad_parser.h"
#include "util/stack_thread.h"
#include "util/thread_start.h"

namespace quarn::io {
namespace {

// One chunk and its parse apart from the rest of the input: its quads, or that it failed.
// The worker writes the outcome, then sets `done`; the reader reads it once `done` is set.
struct ChunkParse {
  LineChunk chunk;
  std::atomic<bool> done = false;
  bool failed = false;
  std::exception_ptr exception;
  std::vector<rdf::Quad> quads;
};

// How far a chunk looks for the next chunk with a statement before one parser takes over.
constexpr std::size_t LOOKAHEAD_CHUNKS = 64;

// A statement line of common data takes a hundred bytes or more.
constexpr std::size_t EXPECTED_LINE_BYTES = 128;

void parse_apart(ChunkParse& parse, bool quads, const BlankNodeLabels& labels) {
  auto parser = make_line_parser(memory_input(parse.chunk.bytes), quads);
  parse.quads.reserve(parse.chunk.bytes->size() / EXPECTED_LINE_BYTES + 1);
  for (;;) {
    auto quad = parser->next_quad();
    if (!quad) {
      parse.failed = true;
      parse.quads.clear();
      return;
    }
    if (!*quad) return;
    replace_blank_nodes(**quad, labels);
    parse.quads.push_back(std::move(**quad));
  }
}

// The worker threads: each takes the oldest chunk not yet taken and parses it. They start with
// the input's second chunk: an input of one chunk (a few hundred statements) starts none, since
// starting them would cost more than its parse, and the waiting thread parses that chunk itself.
class ChunkParsers {
 public:
  // Up to `workers` threads; fewer when the system refuses more.
  ChunkParsers(std::size_t workers, bool quads, const BlankNodeLabels& labels)
      : workers_(workers), quads_(quads), labels_(labels) {}
  ~ChunkParsers() {
    {
      absl::MutexLock lock(&mutex_);
      stopping_ = true;
      queue_.clear();
    }
    work_ready_.SignalAll();
    for (util::StackThread& thread : threads_) thread.join();
  }
  ChunkParsers(const ChunkParsers&) = delete;
  ChunkParsers& operator=(const ChunkParsers&) = delete;

  // The threads that may parse besides the calling one.
  std::size_t capacity() const { return workers_; }

  void submit(std::shared_ptr<ChunkParse> parse) {
    {
      absl::MutexLock lock(&mutex_);
      queue_.push_back(std::move(parse));
    }
    if (++submitted_ == 2) start_workers();
    work_ready_.Signal();
  }

  // Waits for the parse of `parse` (parsing it here where no worker runs); rethrows what its
  // parse failed with.
  void wait(ChunkParse& parse) {
    if (threads_.empty() && !parse.done.load(std::memory_order_acquire)) {
      {
        absl::MutexLock lock(&mutex_);
        std::erase_if(queue_, [&](const auto& queued) { return queued.get() == &parse; });
      }
      parse_here(parse);
    }
    if (!parse.done.load(std::memory_order_acquire)) {
      absl::MutexLock lock(&mutex_);
      while (!parse.done.load(std::memory_order_acquire)) parsed_.Wait(&mutex_);
    }
    if (parse.exception) std::rethrow_exception(parse.exception);
  }

 private:
  void work() {
    for (;;) {
      std::shared_ptr<ChunkParse> parse;
      {
        absl::MutexLock lock(&mutex_);
        while (!stopping_ && queue_.empty()) work_ready_.Wait(&mutex_);
        if (stopping_) return;
        parse = std::move(queue_.front());
        queue_.pop_front();
      }
      parse_here(*parse);
    }
  }

  void parse_here(ChunkParse& parse) {
    try {
      parse_apart(parse, quads_, labels_);
    } catch (...) {
      parse.exception = std::current_exception();
    }
    {
      absl::MutexLock lock(&mutex_);
      parse.done.store(true, std::memory_order_release);
    }
    parsed_.SignalAll();
  }

  void start_workers() {
    util::start_threads<util::StackThread>(threads_, workers_, [this](std::size_t) { work(); });
  }

  const std::size_t workers_;
  const bool quads_;
  const BlankNodeLabels& labels_;
  std::size_t submitted_ = 0;  // the calling thread's alone, as threads_ is
  absl::Mutex mutex_;
  absl::CondVar work_ready_;
  absl::CondVar parsed_;
  std::deque<std::shared_ptr<ChunkParse>> queue_ ABSL_GUARDED_BY(mutex_);
  bool stopping_ ABSL_GUARDED_BY(mutex_) = false;
  std::vector<util::StackThread> threads_;
};

}  // namespace

bool send_lines_in_parallel(QuadSink& out, RdfInput input, bool quads,
                            const BlankNodeLabels& labels, std::size_t workers,
                            std::size_t chunk_bytes) {
  LineChunker chunker(std::move(input), chunk_bytes);
  std::deque<std::shared_ptr<ChunkParse>> pending;  // parsed or in flight, not yet sent
  bool apart = true;  // every chunk so far parsed apart as one parser reads it
  {
    ChunkParsers parsers(workers, quads, labels);
    bool more = parsers.capacity() > 0;  // without workers, one parser reads the whole input
    apart = more;
    const std::size_t in_flight = parsers.capacity() + 2;
    // Reads the next chunk and starts its parse; false at the end of the chunks.
    auto read_chunk = [&] {
      auto chunk = chunker.next();
      if (!chunk) return more = false;
      auto parse = std::make_shared<ChunkParse>();
      parse->chunk = std::move(*chunk);
      parsers.submit(parse);
      pending.push_back(std::move(parse));
      return true;
    };
    while (apart) {
      while (more && pending.size() < in_flight && read_chunk()) {
      }
      if (pending.empty()) {
        apart = !chunker.stopped();
        break;
      }
      ChunkParse& front = *pending.front();
      parsers.wait(front);
      apart = !front.failed;
      // The token after the front's last statement lies in the next chunk that gave a quad
      // (the chunks before it hold blanks, comments and directives at most), or there is
      // none: that chunk and those before it must have parsed apart. Past LOOKAHEAD_CHUNKS
      // chunks without a quad, one parser reads on from the front.
      for (std::size_t next = 1; apart;) {
        if (next == pending.size()) {
          if (next >= LOOKAHEAD_CHUNKS) {
            apart = false;
            break;
          }
          if (more && read_chunk()) continue;
          apart = !chunker.stopped();  // none: the input's end, unless it ended early
          break;
        }
        parsers.wait(*pending[next]);
        apart = !pending[next]->failed;
        if (!pending[next]->quads.empty()) break;
        ++next;
      }
      if (!apart) break;
      for (rdf::Quad& quad : front.quads) {
        if (!out.add(std::move(quad))) return false;
      }
      pending.pop_front();
    }
  }  // the workers have ended
  if (apart) {
    out.finish();
    return true;
  }
  // One parser reads on from the oldest chunk not sent.
  TextInput::Mark start = pending.empty() ? chunker.position() : pending.front()->chunk.start;
  std::vector<LineChunk> chunks;
  chunks.reserve(pending.size());
  for (auto& parse : pending) chunks.push_back(std::move(parse->chunk));
  pending.clear();
  auto parser = make_line_parser(chunker.rest(std::move(chunks)), quads, start);
  for (;;) {
    auto quad = parser->next_quad();
    if (!quad) {
      out.fail(std::move(quad).error());
      return true;
    }
    if (!*quad) break;
    replace_blank_nodes(**quad, labels);
    if (!out.add(std::move(**quad))) return false;
  }
  out.finish();
  return true;
}

}  // namespace quarn::io
