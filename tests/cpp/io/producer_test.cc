#include "io/producer.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include <zlib.h>

#include "io/batch_sender.h"
#include "io/line_producer.h"
#include "io/quad_parser.h"
#include "io/rdf_reader.h"
#include "parse_helpers.h"
#include "rdf/ntriples.h"
#include "test_files.h"

namespace quarn::io {
namespace {

using namespace std::chrono_literals;

constexpr const char* NOT_A_STATEMENT = "this is not N-Triples\n";

std::string triples(std::size_t n, std::size_t bad_after = SIZE_MAX,
                    const char* bad_line = NOT_A_STATEMENT) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == bad_after) text += bad_line;
    text += "<http://e/s" + std::to_string(i) + "> <http://e/p> _:b" + std::to_string(i % 7) + " .\n";
  }
  return text;
}

struct Received {
  bool ended_normally = false;
  std::vector<std::size_t> batch_sizes;
  std::optional<RdfParseError> error;
  std::size_t messages_after_error = 0;
};

Received run(RdfInput input, RdfFormat format = RdfFormat::NTriples) {
  Received received;
  ProducerThread producer([&](ProducerChannel::Sender sender) {
    load_producer(std::move(sender), format, std::move(input));
  });
  while (auto message = producer.receive()) {
    if (received.error) ++received.messages_after_error;
    if (auto* batch = std::get_if<QuadBatch>(&*message))
      received.batch_sizes.push_back(batch->size());
    else
      received.error = std::get<RdfParseError>(*message);
  }
  received.ended_normally = producer.finish();
  return received;
}

TEST(Producer, QuadsArriveInFullBatchesThenTheTail) {
  struct Case {
    std::size_t quads;
    std::vector<std::size_t> batches;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {8192, {8192}},
      {8193, {8192, 1}},
      {20000, {8192, 8192, 3616}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quads);
    Received r = run(memory_input(triples(c.quads)));
    EXPECT_FALSE(r.error.has_value());
    EXPECT_TRUE(r.ended_normally);
    EXPECT_EQ(r.batch_sizes, c.batches);
  }
}

TEST(Producer, AParseErrorEndsTheStreamAfterTheFullBatchesBeforeIt) {
  // A line that starts with no token at all fails while the statement before it is read (the
  // parser reads the next token to see that the statement ended its line): that statement is
  // not sent either, however the input was cut for parsing.
  constexpr const char* BAD_TOKEN = "<http://e/bad iri> <http://e/p> <http://e/o> .\n";
  struct Case {
    std::size_t bad_after;
    const char* bad_line;
    std::vector<std::size_t> batches;
  } cases[] = {
      {20000, NOT_A_STATEMENT, {8192, 8192}},  // the 3,616 quads of the unfinished batch are not sent
      {16384, NOT_A_STATEMENT, {8192, 8192}},
      {16384, BAD_TOKEN, {8192}},
      {8192, BAD_TOKEN, {}},
      {100, NOT_A_STATEMENT, {}},
      {0, NOT_A_STATEMENT, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad_after);
    Received r = run(memory_input(triples(c.bad_after + 10, c.bad_after, c.bad_line)));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, RdfParseError::Kind::TextSyntax);
    EXPECT_EQ(r.messages_after_error, 0u);
    EXPECT_EQ(r.batch_sizes, c.batches);
  }
}

TEST(Producer, ABlankNodeLabelIsOneNodeThroughoutTheFile) {
  // Far more lines than one parsing chunk holds: _:b0 ... _:b6 recur in every chunk.
  ProducerThread producer([](ProducerChannel::Sender sender) {
    load_producer(std::move(sender), RdfFormat::NTriples, memory_input(triples(60000)));
  });
  std::set<std::string> labels;
  std::size_t quads = 0;
  while (auto message = producer.receive()) {
    for (const rdf::Quad& quad : std::get<QuadBatch>(*message)) {
      labels.insert(quad.object.value());
      ++quads;
    }
  }
  EXPECT_EQ(quads, 60000u);
  EXPECT_EQ(labels.size(), 7u);
}

// What a load's producer sends for the document, and what one RdfReader reads from it: the
// quads (blank nodes aside), then the error, in display form.
std::pair<std::string, std::string> produced_and_read(const std::string& document) {
  std::string produced, read;
  ProducerThread producer([&](ProducerChannel::Sender sender) {
    load_producer(std::move(sender), RdfFormat::NTriples, memory_input(document));
  });
  while (auto message = producer.receive()) {
    if (auto* batch = std::get_if<QuadBatch>(&*message))
      produced += "batch of " + std::to_string(batch->size()) + "\n";
    else
      produced += std::get<RdfParseError>(*message).to_string();
  }
  // One reader's quads, cut into full batches: the short tail is sent only at a clean end.
  RdfReader reader(RdfFormat::NTriples, std::nullopt, true, memory_input(document));
  std::size_t quads = 0;
  auto quad = reader.next_quad();
  for (; quad && *quad; quad = reader.next_quad()) ++quads;
  for (std::size_t i = 0; i < quads / QUAD_BATCH_SIZE; ++i)
    read += "batch of " + std::to_string(QUAD_BATCH_SIZE) + "\n";
  if (!quad)
    read += quad.error().to_string();
  else if (quads % QUAD_BATCH_SIZE)
    read += "batch of " + std::to_string(quads % QUAD_BATCH_SIZE) + "\n";
  return {produced, read};
}

TEST(Producer, LinesParsedApartEndAsOneParserEndsThem) {
  std::string big(MAX_BUFFER + 10, 'a');
  std::string long_value(MAX_BUFFER / 2, 'b');
  std::string lines = triples(20000);
  std::string carriage_returns = triples(20000);
  std::replace(carriage_returns.begin(), carriage_returns.end(), '\n', '\r');
  // Every third line ends in a CRLF, every third in a CR; a read of the chunker ends inside
  // CRLFs (4096 bytes a read).
  std::string mixed;
  for (std::size_t i = 0; i < 20000; ++i)
    mixed += "<http://e/s" + std::to_string(i) + "> <http://e/p> \"o\" ." +
             (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
  struct Case {
    const char* name;
    std::string document;
    const char* ending;  // of what both send
  } cases[] = {
      {"a line past the buffer cap",
       lines + "<http://e/s> <http://e/p> \"" + big + "\" .\n" + lines, "16777216"},
      {"a long line under the cap",
       lines + "<http://e/s> <http://e/p> \"" + long_value + "\" .\n" + lines, "batch of 7233\n"},
      {"lines ended by carriage returns alone", carriage_returns, "batch of 3616\n"},
      {"a bad line after lines ended by carriage returns alone",
       carriage_returns + NOT_A_STATEMENT, "at line 20001 between columns 1 and 5: expected a subject IRI or blank node"},
      {"a bad line after lines ended by CR, LF and CRLF", mixed + "\r\n\r" + NOT_A_STATEMENT,
       "at line 20003 between columns 1 and 5: expected a subject IRI or blank node"},
      {"a statement across two lines",
       lines + "<http://e/a> <http://e/b>\n<http://e/c> .\n" + lines, "batch of 7233\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [produced, read] = produced_and_read(c.document);
    EXPECT_EQ(produced, read);
    EXPECT_TRUE(produced.ends_with(c.ending)) << produced;
  }
}

// Collects what a producer sends, as N-Quads lines and the error's display form.
class TextSink final : public QuadSink {
 public:
  bool add(rdf::Quad&& quad) override {
    text += rdf::to_nquads(quad) + "\n";
    return true;
  }
  void finish() override { text += "end"; }
  void fail(RdfParseError error) override { text += error.to_string(); }
  std::string text;
};

TEST(Producer, ChunksCutAtEveryLineEndAndCountLinesAsOneParser) {
  // Lines ended by LF, CR and CRLF, blank lines of each, a comment ended by a CR, read one or
  // three bytes at a time and cut into chunks of one line or a few: the chunks parsed apart
  // send what one parser sends, the same error at the same line.
  const std::string lines =  // eight line ends
      "<http://e/a> <http://e/p> \"1\" .\r\n<http://e/b> <http://e/p> \"2\" .\r"
      "\r\r\n\n# a comment\r<http://e/c> <http://e/p> \"3\" .\n<http://e/d> <http://e/p> <http://e/o> .\r";
  for (const std::string& document : {lines, lines + lines + "<http://e/e> <http://e/p> ?\r\n" + lines}) {
    std::string expected;
    RdfReader reader(RdfFormat::NTriples, std::nullopt, false, memory_input(document));
    for (auto quad = reader.next_quad();; quad = reader.next_quad()) {
      if (!quad || !*quad) {
        expected += quad ? "end" : quad.error().to_string();
        break;
      }
      expected += rdf::to_nquads(**quad) + "\n";
    }
    EXPECT_TRUE(expected.ends_with("end") ||
                expected.ends_with("at line 17 column 27: unexpected character")) << expected;
    for (std::size_t step : {1, 3}) {
      for (std::size_t chunk : {1, 40, 100}) {
        SCOPED_TRACE("reads of " + std::to_string(step) + ", chunks of " + std::to_string(chunk));
        TextSink sink;
        BlankNodeLabels labels;
        send_lines_in_parallel(sink, std::make_unique<testing::TrickleSource>(document, step),
                               false, labels, 2, chunk);
        EXPECT_EQ(sink.text, expected);
      }
    }
  }
}

// The threads of this process now.
std::size_t live_threads() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Counts the quads sent and the most threads the process ran while it sent them.
class ThreadCountingSink final : public QuadSink {
 public:
  bool add(rdf::Quad&&) override {
    ++quads;
    most_threads = std::max(most_threads, live_threads());
    return true;
  }
  void finish() override { finished = true; }
  void fail(RdfParseError) override {}
  std::size_t quads = 0;
  std::size_t most_threads = 0;
  bool finished = false;
};

TEST(Producer, AnInputOfOneChunkStartsNoWorkerThread) {
  // A small file (a few hundred statements) costs less to parse than threads cost to start;
  // one of several chunks has the workers parse it.
  const std::size_t before = live_threads();
  struct Case {
    const char* name;
    std::size_t statements;
    bool workers;
  } cases[] = {{"one chunk", 300, false}, {"many chunks", 3000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadCountingSink sink;
    BlankNodeLabels labels;
    ASSERT_TRUE(send_lines_in_parallel(sink, memory_input(triples(c.statements)), false, labels, 4,
                                       LINE_CHUNK_BYTES));
    EXPECT_TRUE(sink.finished);
    EXPECT_EQ(sink.quads, c.statements);
    if (c.workers) {
      EXPECT_GT(sink.most_threads, before);
    } else {
      EXPECT_EQ(sink.most_threads, before);
    }
  }
}

TEST(Producer, BatchesHandedBackAreRefilledWithTheNextQuadsOnly) {
  for (RdfFormat format : {RdfFormat::NTriples, RdfFormat::Turtle}) {
    ProducerThread producer([format](ProducerChannel::Sender sender) {
      load_producer(std::move(sender), format, memory_input(triples(30000)));
    });
    std::size_t next = 0;
    while (auto message = producer.receive()) {
      QuadBatch& batch = std::get<QuadBatch>(*message);
      for (const rdf::Quad& quad : batch)
        ASSERT_EQ(quad.subject.value(), "http://e/s" + std::to_string(next++));
      producer.give_back(std::move(batch));
    }
    EXPECT_TRUE(producer.finish());
    EXPECT_EQ(next, 30000u);
  }
}

TEST(Producer, BlankNodesAreFreshPerLoad) {
  auto first_subject = [] {
    std::optional<rdf::Term> term;
    ProducerThread producer([](ProducerChannel::Sender sender) {
      load_producer(std::move(sender), RdfFormat::Turtle, memory_input("_:a <http://e/p> _:a .\n"));
    });
    while (auto message = producer.receive())
      if (auto* batch = std::get_if<QuadBatch>(&*message)) term = (*batch)[0].subject;
    return *term;
  };
  rdf::Term one = first_subject();
  EXPECT_NE(one.value(), "a");
  EXPECT_NE(one, first_subject());
}

// A source whose reads fail in a way no parser expects: by throwing.
class ThrowingSource final : public ByteSource {
 public:
  explicit ThrowingSource(bool memory) : memory_(memory) {}
  std::expected<std::size_t, ReadError> read(char*, std::size_t) override {
    if (memory_) throw std::bad_alloc();
    throw std::runtime_error("broken source");
  }

 private:
  bool memory_;
};

// An exception inside the thread arrives as the stream's error: exhausted memory as its own
// kind (the consumer raises it again), anything else as a message.
TEST(Producer, AFailureInsideTheThreadArrivesAsAnError) {
  for (bool memory : {true, false}) {
    Received r = run(std::make_unique<ThrowingSource>(memory));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind,
              memory ? RdfParseError::Kind::OutOfMemory : RdfParseError::Kind::Message);
    EXPECT_TRUE(r.batch_sizes.empty());
    EXPECT_TRUE(r.ended_normally);
  }
}

TEST(Producer, ABodyThatThrowsIsNoSuccess) {
  ProducerThread producer([](ProducerChannel::Sender) { throw std::bad_alloc(); });
  EXPECT_FALSE(producer.receive().has_value());  // the stream just ends ...
  EXPECT_FALSE(producer.finish());               // ... but not normally
}

// Under an address-space limit where malloc's arenas are not shared (the process had made more
// than malloc takes a limit on them for), a new thread may make an arena of its own, whose
// reservation (64 MiB) stays mapped after it ends: a load that ran out of memory left every
// small query after it refusing for want of that room. The body is left to the consumer's
// thread, however much room the limit leaves.
TEST(ProducerDeathTest, UnderALimitWithoutSharedArenasNoThreadIsStarted) {
  EXPECT_EXIT(
      {
        // Nine threads alive at once, each allocating in an arena of its own.
        std::atomic<int> allocated{0};
        std::atomic<bool> done{false};
        std::vector<std::thread> holders;
        std::vector<std::unique_ptr<std::string>> held(9);
        for (std::size_t i = 0; i < held.size(); ++i) {
          holders.emplace_back([&, i] {
            held[i] = std::make_unique<std::string>(100, 'x');
            ++allocated;
            while (!done.load()) std::this_thread::sleep_for(1ms);
          });
        }
        while (allocated.load() < 9) std::this_thread::yield();
        FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!statm || std::fscanf(statm, "%lu", &pages) != 1) std::exit(2);
        std::fclose(statm);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * 4096 + (std::size_t{512} << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
        ProducerThread producer([](ProducerChannel::Sender sender) {
          load_producer(std::move(sender), RdfFormat::NTriples, memory_input(triples(10)));
        });
        const bool threaded = producer.threaded();
        done.store(true);
        for (std::thread& holder : holders) holder.join();
        std::exit(threaded ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Producer, AConsumerThatStopsEarlyReleasesABlockedProducer) {
  // Enough for far more than the channel's four batches: the producer blocks on a full channel.
  std::string big = triples(8192 * 12);
  auto consumer = std::async(std::launch::async, [&] {
    ProducerThread producer([&](ProducerChannel::Sender sender) {
      load_producer(std::move(sender), RdfFormat::NTriples, memory_input(big));
    });
    auto first = producer.receive();
    std::this_thread::sleep_for(200ms);  // let the producer fill the channel and block
    // The consumer fails on the first quad of the first batch: it stops receiving, and the
    // ProducerThread drops the receiving end before it joins.
    return first.has_value() && std::holds_alternative<QuadBatch>(*first);
  });
  ASSERT_EQ(consumer.wait_for(10s), std::future_status::ready) << "the load hangs";
  EXPECT_TRUE(consumer.get());
}

TEST(Producer, GzipFilesAreDecompressedForLoads) {
  testing::ScratchFolder folder;
  std::string text = "<http://e/s> <http://e/p> <http://e/o> .\n";
  std::string path = folder.write("data.nt.gz", "");
  {
    gzFile out = gzopen(path.c_str(), "wb");
    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
  }
  auto input = open_rdf_input(path);
  ASSERT_TRUE(input.has_value());
  Received r = run(std::move(*input));
  EXPECT_FALSE(r.error.has_value());
  EXPECT_EQ(r.batch_sizes, std::vector<std::size_t>{1});
}

}  // namespace
}  // namespace quarn::io
