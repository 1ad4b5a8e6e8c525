/*
 * Checks that listing a store's named graphs gives each name in N-Triples form, and that one
 * unreadable name turns the whole listing into an error. Both tests fill a memory store through a
 * forwarding wrapper, which passes decodes on to that store until a test picks one term id to
 * fail.
 */
#include "engine/database/named_graphs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../forwarding_storage.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace quarn::engine {
namespace {

using store::StorageResult;

// A MemoryStorage whose decode fails for one id, as a damaged dictionary row would.
class DecodeFails final : public quarn::testing::ForwardingStorage {
 public:
  // The base takes its reference from *inner before the move, since bases are initialised before
  // members; the move hands over the pointer and leaves the store itself in place.
  explicit DecodeFails(std::unique_ptr<store::Storage> inner)
      : ForwardingStorage(*inner), owned_(std::move(inner)) {}
  // While this is empty, each decode goes to the wrapped store.
  std::optional<core::TermId> failing;

  StorageResult<std::optional<rdf::Term>> decode(core::TermId id) const override {
    if (failing && id == *failing) {
      return std::unexpected(store::StorageError::corruption("id2str row is damaged"));
    }
    return inner_.decode(id);
  }

 private:
  std::unique_ptr<store::Storage> owned_;
};

rdf::Quad quad_in(const std::string& graph) {
  return {rdf::Term::iri("http://example.org/s"), rdf::Term::iri("http://example.org/p"),
          rdf::Term::literal("o"), rdf::Term::iri(graph)};
}

TEST(NamedGraphs, ListsEveryGraphInNTriples) {
  DecodeFails storage(store::MemoryStorage::create());
  ASSERT_TRUE(store::insert_quad(storage, quad_in("http://example.org/g1")));
  ASSERT_TRUE(store::insert_quad(storage, quad_in("http://example.org/g2")));
  auto names = named_graph_names(storage);
  ASSERT_TRUE(names);
  // Sorting keeps the comparison independent of the order in which graphs are listed.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"<http://example.org/g1>",
                                              "<http://example.org/g2>"}));
}

// A graph whose name cannot be read fails the listing instead of vanishing from it.
TEST(NamedGraphs, ADecodeFailureIsReported) {
  DecodeFails storage(store::MemoryStorage::create());
  ASSERT_TRUE(store::insert_quad(storage, quad_in("http://example.org/g1")));
  ASSERT_TRUE(store::insert_quad(storage, quad_in("http://example.org/g2")));
  // The id is looked up after the inserts, which give the term its id. Only g2 fails to decode, so
  // g1 alone would be the result if the error were swallowed.
  storage.failing = storage.lookup(rdf::Term::iri("http://example.org/g2")).value();
  auto names = named_graph_names(storage);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().kind(), RequestError::Kind::Storage);
  EXPECT_EQ(names.error().to_string(), "corrupt store: id2str row is damaged");
}

}  // namespace
}  // namespace quarn::engine
