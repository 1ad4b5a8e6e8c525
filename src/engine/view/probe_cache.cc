/*
 * Answers repeated probes of a predicate with one end bound from quads read once and grouped in
 * memory. answer() counts the probes of each shape until a full read pays, lets read_shape scan,
 * sort and index the quads, and then hands out GroupIter cursors over single groups. All shapes
 * share one quad budget, and a new storage generation drops both the entries and their probe
 * counts.
 */
#include "engine/view/probe_cache.h"

#include <algorithm>
#include <numeric>

namespace quarn::engine {

namespace {

// The quads of one group, kept alive by the iterator.
class GroupIter final : public store::QuadIterator {
 public:
  // The range is half open and points into the vector that owner keeps alive, so an iterator stays
  // usable after the cache has dropped its entry.
  GroupIter(std::shared_ptr<const void> owner, const store::EncodedQuad* first,
            const store::EncodedQuad* last)
      : owner_(std::move(owner)), next_(first), last_(last) {}

  std::optional<store::QuadItem> next() override {
    if (next_ == last_) return std::nullopt;
    return store::QuadItem(*next_++);
  }

 private:
  std::shared_ptr<const void> owner_;
  const store::EncodedQuad* next_;
  const store::EncodedQuad* last_;
};

}  // namespace

std::size_t ProbeCache::shapes_held() const {
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const auto& e) { return e.second.groups != nullptr; }));
}

std::shared_ptr<const ProbeCache::Groups> ProbeCache::read_shape(const store::Storage& storage,
                                                     const Shape& shape,
                                                     store::GraphSelector graph) {
  auto groups = std::make_shared<Groups>();
  store::QuadIter scan = storage.quads_for_pattern(std::nullopt, shape.predicate, std::nullopt, graph);
  while (std::optional<store::QuadItem> item = scan->next()) {
    // A failing scan is left to the probes, which meet the failure where the store has it.
    if (!*item) return nullptr;
    // Tested before each push, so the total held cannot pass QUAD_LIMIT even if the predicate
    // count was too low. held_ grows only after a complete read, so giving up here leaves it
    // unchanged.
    if (held_ + groups->quads.size() >= QUAD_LIMIT) return nullptr;
    groups->quads.push_back(**item);
  }
  auto end_of = [&](const store::EncodedQuad& q) {
    return shape.by_subject ? q.subject.raw() : q.object.raw();
  };
  // Group by the bound end; ties keep the scan's order.
  std::vector<std::uint32_t> order(groups->quads.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    std::uint64_t ka = end_of(groups->quads[a]), kb = end_of(groups->quads[b]);
    return ka != kb ? ka < kb : a < b;
  });
  std::vector<store::EncodedQuad> grouped;
  grouped.reserve(order.size());
  for (std::uint32_t i : order) grouped.push_back(groups->quads[i]);
  groups->quads = std::move(grouped);
  for (std::uint32_t i = 0; i < groups->quads.size();) {
    std::uint32_t j = i;
    std::uint64_t key = end_of(groups->quads[i]);
    while (j < groups->quads.size() && end_of(groups->quads[j]) == key) ++j;
    // Spans are half open: sorted keys 5, 5, 9 give 5 the span (0, 2) and 9 the span (2, 3).
    groups->spans.emplace(core::TermId(key), std::pair{i, j});
    i = j;
  }
  held_ += groups->quads.size();
  return groups;
}

std::optional<store::QuadIter> ProbeCache::answer(const store::Storage& storage,
                                                  std::optional<core::TermId> subject,
                                                  std::optional<core::TermId> predicate,
                                                  std::optional<core::TermId> object,
                                                  store::GraphSelector graph) {
  // Exactly one end must be bound; with both or neither the probe goes to the store.
  if (!predicate || subject.has_value() == object.has_value()) return std::nullopt;
  if (storage.generation() != generation_) {
    entries_.clear();
    held_ = 0;
    generation_ = storage.generation();
  }
  bool by_subject = subject.has_value();
  // The graph id is filled in for a named graph alone, so that equal selectors of the other kinds
  // make equal keys.
  Shape shape{*predicate, graph.kind,
              graph.kind == store::GraphSelector::Kind::Named ? graph.graph : core::TermId(),
              by_subject};
  Entry& entry = entries_[shape];
  if (!entry.groups) {
    if (entry.refused || ++entry.probes < MIN_PROBES) return std::nullopt;
    std::uint64_t count = storage.predicate_count(*predicate);
    // At probe 64 a predicate of up to 512 quads is read; one of 4000 waits until probe 500.
    // Waiting is not a refusal, so counting goes on.
    if (count > entry.probes * SCAN_PER_PROBE) return std::nullopt;
    if (held_ + count > QUAD_LIMIT) {
      entry.refused = true;
      return std::nullopt;
    }
    entry.groups = read_shape(storage, shape, graph);
    if (!entry.groups) {
      entry.refused = true;
      return std::nullopt;
    }
  }
  const Groups& groups = *entry.groups;
  auto it = groups.spans.find(by_subject ? *subject : *object);
  // The shape is held whole, so a missing key proves there is no match. Returning nothing instead
  // would send the probe to the store.
  if (it == groups.spans.end()) return store::empty_quad_iter();
  const store::EncodedQuad* base = groups.quads.data();
  return store::QuadIter(std::make_unique<GroupIter>(entry.groups, base + it->second.first,
                                                     base + it->second.second));
}

}  // namespace quarn::engine
