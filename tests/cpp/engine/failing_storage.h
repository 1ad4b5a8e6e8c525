#pragma once
// A Storage that forwards to another one, except that its scans end in a storage error after
// the inner scan's items: for the paths that must report a failed scan instead of ignoring it.
#include "../forwarding_storage.h"

namespace quarn::engine::testing {

class FailingScans final : public quarn::testing::ForwardingStorage {
 public:
  using ForwardingStorage::ForwardingStorage;

  store::QuadIter quads_for_pattern(std::optional<core::TermId> s, std::optional<core::TermId> p,
                                    std::optional<core::TermId> o,
                                    store::GraphSelector g) const override {
    return failing(inner_.quads_for_pattern(s, p, o, g));
  }
  store::QuadIter quads_in_object_range(std::optional<core::TermId> s, std::optional<core::TermId> p,
                                        core::TermId lo, core::TermId hi,
                                        store::GraphSelector g) const override {
    return failing(inner_.quads_in_object_range(s, p, lo, hi, g));
  }

 private:
  class FailingIter final : public store::QuadIterator {
   public:
    explicit FailingIter(store::QuadIter inner) : inner_(std::move(inner)) {}
    std::optional<store::QuadItem> next() override {
      if (done_) return std::nullopt;
      if (auto item = inner_->next()) return item;
      done_ = true;
      return std::unexpected(store::StorageError::io("disk unplugged"));
    }

   private:
    store::QuadIter inner_;
    bool done_ = false;
  };
  static store::QuadIter failing(store::QuadIter inner) {
    return std::make_unique<FailingIter>(std::move(inner));
  }
};

}  // namespace quarn::engine::testing
