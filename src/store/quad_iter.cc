/*
 * Builds lazy quad streams out of other streams: each wrapper owns its inner iterators and pulls
 * from them only when next() is called. An item holds either a quad or a storage error, and
 * nullopt marks the end. Errors travel through the wrappers as ordinary items until collect_quads
 * stops at one.
 */
#include "store/quad_iter.h"

namespace quarn::store {
namespace {

class EmptyIter final : public QuadIterator {
 public:
  std::optional<QuadItem> next() override { return std::nullopt; }
};

class ChainIter final : public QuadIterator {
 public:
  ChainIter(QuadIter first, QuadIter second)
      : first_(std::move(first)), second_(std::move(second)) {}

  std::optional<QuadItem> next() override {
    if (first_) {
      if (auto item = first_->next()) return item;
      // Frees the exhausted iterator; once null, it is not asked again and later calls go straight
      // to the second.
      first_.reset();
    }
    return second_->next();
  }

 private:
  QuadIter first_;
  QuadIter second_;
};

class SubjectFilter final : public QuadIterator {
 public:
  SubjectFilter(QuadIter inner, core::TermId subject)
      : inner_(std::move(inner)), subject_(subject) {}

  std::optional<QuadItem> next() override {
    while (auto item = inner_->next()) {
      // An error has no subject to compare, so it is tested for first and passed on.
      if (!*item || (*item)->subject == subject_) return item;
    }
    return std::nullopt;
  }

 private:
  QuadIter inner_;
  core::TermId subject_;
};

}  // namespace

QuadIter empty_quad_iter() { return std::make_unique<EmptyIter>(); }

QuadIter chain_quad_iters(QuadIter first, QuadIter second) {
  return std::make_unique<ChainIter>(std::move(first), std::move(second));
}

QuadIter filter_subject(QuadIter inner, core::TermId subject) {
  return std::make_unique<SubjectFilter>(std::move(inner), subject);
}

StorageResult<std::vector<EncodedQuad>> collect_quads(QuadIter iter) {
  std::vector<EncodedQuad> quads;
  while (auto item = iter->next()) {
    // Quads gathered before the error are discarded.
    if (!*item) return std::unexpected(std::move(*item).error());
    quads.push_back(**item);
  }
  return quads;
}

}  // namespace quarn::store
