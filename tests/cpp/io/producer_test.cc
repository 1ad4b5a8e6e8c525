#include "io/producer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

#include <zlib.h>

#include "test_files.h"

namespace quarn::io {
namespace {

using namespace std::chrono_literals;

std::string triples(std::size_t n, std::size_t bad_after = SIZE_MAX) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == bad_after) text += "this is not N-Triples\n";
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
  struct Case {
    std::size_t bad_after;
    std::vector<std::size_t> batches;
  } cases[] = {
      {20000, {8192, 8192}},  // the 3,616 quads of the unfinished batch are not sent
      {100, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad_after);
    Received r = run(memory_input(triples(c.bad_after + 10, c.bad_after)));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, RdfParseError::Kind::TextSyntax);
    EXPECT_EQ(r.messages_after_error, 0u);
    EXPECT_EQ(r.batch_sizes, c.batches);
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
