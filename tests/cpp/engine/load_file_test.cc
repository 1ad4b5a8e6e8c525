// The loading side of Store.load: batches from the producer thread inserted without a scope,
// the graph override, failures that keep what was stored before them, and a producer that
// always ends.
#include <gtest/gtest.h>

#include "../store/rocks_test_support.h"
#include "engine/load/load_file.h"
#include "io/producer.h"
#include "store/memory/memory_storage.h"
#include "store/rocks/rocks_storage.h"
#include "update_faulty_storage.h"
#include "update_fixture.h"

namespace quarn::engine::testing {
namespace {

std::string ntriples(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "<http://ex.org/s" + std::to_string(i) + "> <http://ex.org/p> \"" + std::to_string(i) +
            "\" .\n";
  }
  return text;
}

std::expected<std::uint64_t, RequestError> load(store::Storage& storage, io::RdfFormat format,
                                                std::string text,
                                                std::optional<rdf::Term> graph = std::nullopt,
                                                bool bulk = false) {
  return load_file(storage, format, io::memory_input(std::move(text)), graph, bulk);
}

// Both stores: the memory store inserts quad by quad, the persistent one a batch at a time.
std::vector<std::unique_ptr<store::Storage>> both_stores(const store::TempDir& dir) {
  std::vector<std::unique_ptr<store::Storage>> stores;
  stores.push_back(store::MemoryStorage::create());
  auto rocks = store::RocksStorage::open(dir.path());
  EXPECT_TRUE(rocks.has_value());
  if (rocks) stores.push_back(std::move(*rocks));
  return stores;
}

TEST(LoadFile, CountsNewQuadsOnly) {
  store::TempDir dir;
  for (auto& storage : both_stores(dir)) {
    // A duplicate within the last batch, and one of the first batch again.
    std::string text = ntriples(20000) + "<http://ex.org/s19999> <http://ex.org/p> \"19999\" .\n" +
                       "<http://ex.org/s0> <http://ex.org/p> \"0\" .\n";
    EXPECT_EQ(load(*storage, io::RdfFormat::NTriples, text), 20000u);
    EXPECT_EQ(load(*storage, io::RdfFormat::NTriples, text), 0u);
    EXPECT_EQ(storage->len(), 20000u);
    EXPECT_EQ(storage->generation(), 20000u);
  }
  // A bulk load on a memory store is a plain load.
  auto other = store::MemoryStorage::create();
  EXPECT_EQ(load(*other, io::RdfFormat::NTriples, ntriples(20000), std::nullopt, true), 20000u);
}

TEST(LoadFile, GraphTakesOnlyDefaultGraphQuads) {
  auto storage = store::MemoryStorage::create();
  std::string trig =
      "@prefix : <http://ex.org/> . :a :p 1 . :n { :a :p 2 } _:b { :a :p 3 }";
  auto count = load(*storage, io::RdfFormat::TriG, trig, rdf::Term::iri("http://ex.org/t"));
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 3u);
  auto lines = dump(*storage);
  EXPECT_EQ(lines[0], "<http://ex.org/a> <http://ex.org/p> \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> <http://ex.org/t> .");
  EXPECT_EQ(lines[1], "<http://ex.org/a> <http://ex.org/p> \"2\"^^<http://www.w3.org/2001/XMLSchema#integer> <http://ex.org/n> .");
  EXPECT_TRUE(lines[2].find("\"3\"^^<http://www.w3.org/2001/XMLSchema#integer> _:") !=
              std::string::npos) << lines[2];
}

// The producer sends the error instead of its unfinished batch: only complete batches sent
// before it are stored.
TEST(LoadFile, ParseErrorKeepsTheCompleteBatches) {
  for (bool bulk : {false, true}) {
    store::TempDir dir;
    for (auto& storage : both_stores(dir)) {
      auto count = load(*storage, io::RdfFormat::NTriples, ntriples(10000) + "<oops\n",
                        std::nullopt, bulk);
      ASSERT_FALSE(count);
      EXPECT_EQ(count.error().kind(), RequestError::Kind::RdfParse);
      EXPECT_TRUE(count.error().to_string().starts_with("RDF parse error: ")) << count.error().to_string();
      EXPECT_EQ(storage->len(), io::QUAD_BATCH_SIZE);
    }
  }
}

// An insert failure ends the load while the producer still has far more to send; the producer
// ends (no deadlock) and the quads inserted before the failure stay.
// A storage failure stops the load and the producer; the whole batches before it stay, the
// unfinished one is undone.
TEST(LoadFile, StorageFailureStopsTheProducer) {
  FaultyStorage storage(store::MemoryStorage::create(), io::QUAD_BATCH_SIZE + 5);
  auto count = load(storage, io::RdfFormat::NTriples, ntriples(100000));
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().to_string(), "storage i/o failed: injected write failure");
  EXPECT_EQ(storage.len(), io::QUAD_BATCH_SIZE);
  EXPECT_FALSE(storage.scope_open());
}

}  // namespace
}  // namespace quarn::engine::testing
