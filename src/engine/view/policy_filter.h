#pragma once
// PolicyFilter: one storage scan seen through the request's Read decision. Allowed quads
// pass, hidden ones are dropped, a refused one becomes an AccessDenied item (the filter goes
// on; its consumer stops at the error). A filter may also start with one pending error and
// no scan: that is how a gated graph answers under fail-closed.
#include <cstdint>
#include <expected>
#include <optional>

#include "engine/error/view_error.h"
#include "engine/policy/read_decider.h"
#include "store/quad_iter.h"

namespace quarn::engine {

using ViewItem = std::expected<store::EncodedQuad, ViewError>;

class PolicyFilter {
 public:
  PolicyFilter(store::QuadIter scan, ReadDecider& decider, std::uint64_t& hidden)
      : scan_(std::move(scan)), decider_(&decider), hidden_(&hidden) {}
  // A scan of nothing that first yields `error`.
  PolicyFilter(ViewError error, ReadDecider& decider, std::uint64_t& hidden)
      : scan_(store::empty_quad_iter()), pending_(std::move(error)), decider_(&decider),
        hidden_(&hidden) {}

  std::optional<ViewItem> next() {
    if (pending_) {
      ViewError e = std::move(*pending_);
      pending_.reset();
      return std::unexpected(std::move(e));
    }
    while (true) {
      std::optional<store::QuadItem> item = scan_->next();
      if (!item) return std::nullopt;
      if (!*item) return std::unexpected(ViewError::storage(std::move(item->error())));
      auto decision = decider_->decide(**item);
      if (!decision) return std::unexpected(ViewError::storage(std::move(decision.error())));
      switch (*decision) {
        case Decision::Allow:
          return std::move(**item);
        case Decision::Hide:
          ++*hidden_;
          continue;
        case Decision::Refuse:
          return std::unexpected(ViewError::access_denied());
      }
    }
  }

 private:
  store::QuadIter scan_;
  std::optional<ViewError> pending_;
  ReadDecider* decider_;
  std::uint64_t* hidden_;
};

}  // namespace quarn::engine
