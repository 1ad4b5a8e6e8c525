#include "engine/database/named_graphs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"

namespace quarn::engine {
namespace {

using store::StorageResult;

// A MemoryStorage whose decode fails for one id, as a damaged dictionary row would.
class DecodeFails final : public store::Storage {
 public:
  explicit DecodeFails(std::unique_ptr<store::Storage> inner) : inner_(std::move(inner)) {}
  std::optional<core::TermId> failing;

  StorageResult<std::optional<rdf::Term>> decode(core::TermId id) const override {
    if (failing && id == *failing) {
      return std::unexpected(store::StorageError::corruption("id2str row is damaged"));
    }
    return inner_->decode(id);
  }

  // Everything else is the memory store's.
  void debug_print(std::ostream& out) const override { inner_->debug_print(out); }
  StorageResult<core::TermId> intern(const rdf::Term& t) override { return inner_->intern(t); }
  StorageResult<std::optional<core::TermId>> lookup(const rdf::Term& t) const override {
    return inner_->lookup(t);
  }
  StorageResult<std::vector<std::optional<core::TermId>>> lookup_all(
      std::span<const rdf::Term> terms) const override {
    return inner_->lookup_all(terms);
  }
  std::uint64_t term_count() const override { return inner_->term_count(); }
  std::uint64_t generation() const override { return inner_->generation(); }
  StorageResult<void> set_statistics(std::string_view b) override {
    return inner_->set_statistics(b);
  }
  StorageResult<std::optional<std::string>> statistics() const override {
    return inner_->statistics();
  }
  std::uint64_t kind_count(core::TermKind k) const override { return inner_->kind_count(k); }
  StorageResult<void> for_each_term(core::TermKind k, std::uint64_t first, std::uint64_t end,
                                    const store::TermCallback& callback) const override {
    return inner_->for_each_term(k, first, end, callback);
  }
  StorageResult<bool> insert(const store::EncodedQuad& q) override { return inner_->insert(q); }
  StorageResult<bool> remove(const store::EncodedQuad& q) override { return inner_->remove(q); }
  StorageResult<bool> contains(const store::EncodedQuad& q) const override {
    return inner_->contains(q);
  }
  store::QuadIter quads_for_pattern(std::optional<core::TermId> s,
                                    std::optional<core::TermId> p,
                                    std::optional<core::TermId> o,
                                    store::GraphSelector g) const override {
    return inner_->quads_for_pattern(s, p, o, g);
  }
  std::uint64_t len() const override { return inner_->len(); }
  bool is_empty() const override { return inner_->is_empty(); }
  StorageResult<bool> create_graph(core::TermId g) override { return inner_->create_graph(g); }
  StorageResult<bool> drop_graph(core::TermId g) override { return inner_->drop_graph(g); }
  StorageResult<bool> contains_graph(core::TermId g) const override {
    return inner_->contains_graph(g);
  }
  StorageResult<std::vector<core::TermId>> named_graphs() const override {
    return inner_->named_graphs();
  }
  std::uint64_t predicate_count(core::TermId p) const override {
    return inner_->predicate_count(p);
  }
  std::vector<std::pair<core::TermId, std::uint64_t>> predicate_counts() const override {
    return inner_->predicate_counts();
  }
  StorageResult<void> flush() override { return inner_->flush(); }
  StorageResult<void> checkpoint(const std::filesystem::path& d) override {
    return inner_->checkpoint(d);
  }
  StorageResult<void> begin_scope() override { return inner_->begin_scope(); }
  StorageResult<void> commit_scope() override { return inner_->commit_scope(); }
  void abort_scope() override { inner_->abort_scope(); }
  bool scope_open() const override { return inner_->scope_open(); }
  store::QuadIter quads_in_object_range(std::optional<core::TermId> s,
                                        std::optional<core::TermId> p, core::TermId lowest,
                                        core::TermId highest,
                                        store::GraphSelector g) const override {
    return inner_->quads_in_object_range(s, p, lowest, highest, g);
  }
  std::uint64_t spills() const override { return inner_->spills(); }
  store::BulkResolves last_resolves() const override { return inner_->last_resolves(); }
  std::optional<std::uint64_t> disk_usage() const override { return inner_->disk_usage(); }
  StorageResult<void> begin_bulk() override { return inner_->begin_bulk(); }
  StorageResult<void> end_bulk() override { return inner_->end_bulk(); }

 private:
  std::unique_ptr<store::Storage> inner_;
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
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"<http://example.org/g1>",
                                              "<http://example.org/g2>"}));
}

// A graph whose name cannot be read fails the listing instead of vanishing from it.
TEST(NamedGraphs, ADecodeFailureIsReported) {
  DecodeFails storage(store::MemoryStorage::create());
  ASSERT_TRUE(store::insert_quad(storage, quad_in("http://example.org/g1")));
  ASSERT_TRUE(store::insert_quad(storage, quad_in("http://example.org/g2")));
  storage.failing = storage.lookup(rdf::Term::iri("http://example.org/g2")).value();
  auto names = named_graph_names(storage);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().kind(), RequestError::Kind::Storage);
  EXPECT_EQ(names.error().to_string(), "corrupt store: id2str row is damaged");
}

}  // namespace
}  // namespace quarn::engine
