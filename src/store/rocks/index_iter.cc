/*
 * Turns key scans into streams of quads and stacks further iterators on top of them. IndexIter
 * decodes keys from a pooled cursor; the overlay and the range filter wrap other iterators and
 * pull one item at a time. In each of them an empty optional means the end, while an error travels
 * as an item, so a caller must check both levels.
 */
#include "store/rocks/index_iter.h"

#include "store/rocks/layout.h"

namespace quarn::store::rocks {
namespace {

class IndexIter final : public QuadIterator {
 public:
  IndexIter(std::string_view family, std::unique_ptr<KeyCursor> cursor, CursorPool& pool,
            bool total_order)
      : family_(family),
        positions_(index_positions(family)),
        width_(8 * positions_.size()),
        cursor_(std::move(cursor)),
        pool_(pool),
        total_order_(total_order) {}
  IndexIter(const IndexIter&) = delete;
  IndexIter& operator=(const IndexIter&) = delete;
  // The cursor goes back even when the caller stops before the end of the scan. The pool is held
  // by reference and must outlive this iterator.
  ~IndexIter() override { pool_.give_back(family_, total_order_, std::move(cursor_)); }

  std::optional<QuadItem> next() override {
    auto key = cursor_->next_view();
    if (!key) return std::nullopt;
    if (!*key) return QuadItem(std::unexpected(std::move(*key).error()));
    if ((*key)->size() != width_) {
      return QuadItem(std::unexpected(wrong_key_width(width_, (*key)->size())));
    }
    // The key is only a view into the cursor, so it is decoded here, before the next call moves
    // the cursor on.
    return QuadItem(quad_from_key(positions_, **key));
  }

 private:
  std::string_view family_;
  std::string_view positions_;
  std::size_t width_;
  std::unique_ptr<KeyCursor> cursor_;
  CursorPool& pool_;
  bool total_order_;
};

class SingleQuadIter final : public QuadIterator {
 public:
  SingleQuadIter(const EncodedQuad& quad, bool present) : quad_(quad), present_(present) {}

  std::optional<QuadItem> next() override {
    if (!present_) return std::nullopt;
    // The flag also records that the quad was handed out, so a second call ends the scan.
    present_ = false;
    return QuadItem(quad_);
  }

 private:
  EncodedQuad quad_;
  bool present_;
};

class OverlayIter final : public QuadIterator {
 public:
  OverlayIter(QuadIter stored, const ScopeState& scope, QuadIter added)
      : stored_(std::move(stored)), scope_(scope), added_(std::move(added)) {}

  std::optional<QuadItem> next() override {
    while (stored_) {
      auto item = stored_->next();
      if (!item) {
        // Dropping the finished scan frees what it holds, such as a pooled cursor, before the
        // added quads are read, and makes later calls skip straight to them.
        stored_.reset();
        break;
      }
      if (*item) {
        // Only a record that marks the quad as absent hides it; a quad without a record is shown
        // as stored.
        const Presence* record = scope_.quad_record(**item);
        if (record && !record->present) continue;
      }
      return item;
    }
    return added_->next();
  }

 private:
  QuadIter stored_;
  const ScopeState& scope_;
  QuadIter added_;
};

class ObjectRangeFilter final : public QuadIterator {
 public:
  ObjectRangeFilter(QuadIter inner, core::TermId lowest, core::TermId highest)
      : inner_(std::move(inner)), lowest_(lowest), highest_(highest) {}

  std::optional<QuadItem> next() override {
    // Items out of range are skipped inside the loop, because an empty result would tell the
    // caller that the scan is over. With bounds 5 and 9, object ids 5 and 9 pass and 10 is
    // skipped.
    while (auto item = inner_->next()) {
      if (!*item || ((*item)->object >= lowest_ && (*item)->object <= highest_)) return item;
    }
    return std::nullopt;
  }

 private:
  QuadIter inner_;
  core::TermId lowest_;
  core::TermId highest_;
};

class ErrorIter final : public QuadIterator {
 public:
  explicit ErrorIter(StorageError error) : error_(std::move(error)) {}

  std::optional<QuadItem> next() override {
    if (!error_) return std::nullopt;
    QuadItem item(std::unexpected(std::move(*error_)));
    // Moving the error out leaves the optional engaged, so without this reset the next call would
    // yield another error item.
    error_.reset();
    return item;
  }

 private:
  std::optional<StorageError> error_;
};

}  // namespace

QuadIter error_quad_iter(StorageError error) {
  return std::make_unique<ErrorIter>(std::move(error));
}

QuadIter index_iter(std::string_view family, std::unique_ptr<KeyCursor> cursor,
                    CursorPool& pool, bool total_order) {
  return std::make_unique<IndexIter>(family, std::move(cursor), pool, total_order);
}

QuadIter single_quad_iter(const EncodedQuad& quad, bool present) {
  return std::make_unique<SingleQuadIter>(quad, present);
}

QuadIter scope_overlay(QuadIter stored, const ScopeState& scope, QuadIter added) {
  return std::make_unique<OverlayIter>(std::move(stored), scope, std::move(added));
}

QuadIter filter_object_range(QuadIter inner, core::TermId lowest, core::TermId highest) {
  return std::make_unique<ObjectRangeFilter>(std::move(inner), lowest, highest);
}

}  // namespace quarn::store::rocks
