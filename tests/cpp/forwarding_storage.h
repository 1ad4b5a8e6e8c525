/*
 * Passes each storage call to another storage and hands its result back unchanged. A derived class
 * overrides the operations it wants to change and reaches the wrapped store through the protected
 * reference for the rest. Terms, quads, scopes and bulk state all live in the wrapped store, since
 * this class has no state but that reference. Calls go one way: work the wrapped store does inside
 * itself does not come back through the overrides of a derived class.
 */
#pragma once
// A Storage that forwards every operation to another one: the base of test stores that change
// one or two operations (to inject a failure) and leave the rest as they are.
#include "store/storage.h"

namespace quarn::testing {

// Every override here names the wrapped store explicitly, so overriding one method leaves its
// relatives untouched. A test that changes an operation with several entry points has to override
// each of them.
class ForwardingStorage : public store::Storage {
 public:
  // Keeps a reference and takes no ownership, so the wrapped store must outlive this object.
  // Changes made through either one show in both.
  explicit ForwardingStorage(store::Storage& inner) : inner_(inner) {}

  void debug_print(std::ostream& out) const override { inner_.debug_print(out); }
  store::StorageResult<core::TermId> intern(const rdf::Term& t) override { return inner_.intern(t); }
  store::StorageResult<std::optional<core::TermId>> lookup(const rdf::Term& t) const override {
    return inner_.lookup(t);
  }
  // Goes straight to the batch lookup of the wrapped store and not through lookup() above. A
  // derived class that makes lookup() fail still gets normal answers here unless it overrides this
  // too.
  store::StorageResult<std::vector<std::optional<core::TermId>>> lookup_all(
      std::span<const rdf::Term> terms) const override {
    return inner_.lookup_all(terms);
  }
  store::StorageResult<std::optional<rdf::Term>> decode(core::TermId id) const override {
    return inner_.decode(id);
  }
  std::uint64_t term_count() const override { return inner_.term_count(); }
  std::uint64_t generation() const override { return inner_.generation(); }
  store::StorageResult<void> set_statistics(std::string_view b) override {
    return inner_.set_statistics(b);
  }
  store::StorageResult<std::optional<std::string>> statistics() const override {
    return inner_.statistics();
  }
  std::uint64_t kind_count(core::TermKind k) const override { return inner_.kind_count(k); }
  store::StorageResult<void> for_each_term(core::TermKind k, std::uint64_t first, std::uint64_t end,
                                           const store::TermCallback& cb) const override {
    return inner_.for_each_term(k, first, end, cb);
  }
  // The result carries both a possible failure and the flag of the wrapped store, and both pass
  // through as they are.
  store::StorageResult<bool> insert(const store::EncodedQuad& q) override { return inner_.insert(q); }
  store::StorageResult<bool> remove(const store::EncodedQuad& q) override { return inner_.remove(q); }
  store::StorageResult<bool> contains(const store::EncodedQuad& q) const override {
    return inner_.contains(q);
  }
  // The iterator comes from the wrapped store, so the quads it yields do not pass through this
  // object. To change or break a scan, a derived class has to return an iterator of its own.
  store::QuadIter quads_for_pattern(std::optional<core::TermId> s, std::optional<core::TermId> p,
                                    std::optional<core::TermId> o,
                                    store::GraphSelector g) const override {
    return inner_.quads_for_pattern(s, p, o, g);
  }
  std::uint64_t len() const override { return inner_.len(); }
  bool is_empty() const override { return inner_.is_empty(); }
  store::StorageResult<bool> create_graph(core::TermId g) override { return inner_.create_graph(g); }
  store::StorageResult<bool> drop_graph(core::TermId g) override { return inner_.drop_graph(g); }
  store::StorageResult<bool> contains_graph(core::TermId g) const override {
    return inner_.contains_graph(g);
  }
  store::StorageResult<std::vector<core::TermId>> named_graphs() const override {
    return inner_.named_graphs();
  }
  std::uint64_t predicate_count(core::TermId p) const override { return inner_.predicate_count(p); }
  std::vector<std::pair<core::TermId, std::uint64_t>> predicate_counts() const override {
    return inner_.predicate_counts();
  }
  store::StorageResult<void> flush() override { return inner_.flush(); }
  store::StorageResult<void> checkpoint(const std::filesystem::path& d) override {
    return inner_.checkpoint(d);
  }
  // The scope is opened, closed and asked about in the wrapped store. A derived class that fails
  // commit_scope() without forwarding it leaves that scope as it was, and scope_open() goes on
  // reporting the wrapped store's state.
  store::StorageResult<void> begin_scope() override { return inner_.begin_scope(); }
  store::StorageResult<void> commit_scope() override { return inner_.commit_scope(); }
  void abort_scope() override { inner_.abort_scope(); }
  bool scope_open() const override { return inner_.scope_open(); }
  // A second way to read quads beside quads_for_pattern(), so a fault put in one of them does not
  // reach the other.
  store::QuadIter quads_in_object_range(std::optional<core::TermId> s, std::optional<core::TermId> p,
                                        core::TermId lo, core::TermId hi,
                                        store::GraphSelector g) const override {
    return inner_.quads_in_object_range(s, p, lo, hi, g);
  }
  store::StorageResult<void> begin_bulk() override { return inner_.begin_bulk(); }
  store::StorageResult<void> end_bulk() override { return inner_.end_bulk(); }
  bool bulk_running() const override { return inner_.bulk_running(); }
  void abort_bulk() override { inner_.abort_bulk(); }
  void settle() override { inner_.settle(); }
  // The noexcept is part of the signature being overridden and has to stay on overrides in derived
  // classes. An exception leaving this call would end the program.
  void end_request() noexcept override { inner_.end_request(); }
  void drop_caches() const noexcept override { inner_.drop_caches(); }

 protected:
  // Protected so that a derived class can do its own step and then forward, or forward and then
  // alter the result.
  store::Storage& inner_;
};

}  // namespace quarn::testing
