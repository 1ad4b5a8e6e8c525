#include "store/rocks/shape_cache.h"

#include <algorithm>
#include <numeric>

namespace quarn::store::rocks {

namespace {

// The quads of one group, kept alive by the iterator; with `object`, only those whose other
// end (the object of a group by subject, the subject of one by object) is it.
class GroupIter final : public QuadIterator {
 public:
  GroupIter(std::shared_ptr<const void> owner, const EncodedQuad* first, const EncodedQuad* last,
            bool by_subject, std::optional<core::TermId> other)
      : owner_(std::move(owner)), next_(first), last_(last), by_subject_(by_subject), other_(other) {}

  std::optional<QuadItem> next() override {
    while (next_ != last_) {
      const EncodedQuad& quad = *next_++;
      if (!other_ || (by_subject_ ? quad.object : quad.subject) == *other_) return QuadItem(quad);
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<const void> owner_;
  const EncodedQuad* next_;
  const EncodedQuad* last_;
  bool by_subject_;
  std::optional<core::TermId> other_;
};

}  // namespace

std::shared_ptr<const ShapeCache::Groups> ShapeCache::read_groups(QuadIter scan, bool by_subject,
                                                                  std::uint64_t room) {
  std::vector<EncodedQuad> scanned;
  while (std::optional<QuadItem> item = scan->next()) {
    // A failing scan is left to the probes, which meet the failure where the index has it.
    if (!*item || scanned.size() >= room) return nullptr;
    scanned.push_back(**item);
  }
  auto end_of = [&](const EncodedQuad& q) { return by_subject ? q.subject.raw() : q.object.raw(); };
  // Group by the bound end; within a group the scan's order stays.
  std::vector<std::uint32_t> order(scanned.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    std::uint64_t ka = end_of(scanned[a]), kb = end_of(scanned[b]);
    return ka != kb ? ka < kb : a < b;
  });
  auto groups = std::make_shared<Groups>();
  groups->quads.reserve(order.size());
  for (std::uint32_t i : order) groups->quads.push_back(scanned[i]);
  const auto& quads = groups->quads;
  for (std::uint32_t i = 0; i < quads.size();) {
    std::uint32_t j = i;
    std::uint64_t key = end_of(quads[i]);
    while (j < quads.size() && end_of(quads[j]) == key) ++j;
    groups->spans.emplace(core::TermId(key), std::pair{i, j});
    i = j;
  }
  return groups;
}

QuadIter ShapeCache::group_iter(const std::shared_ptr<const Groups>& groups, const Probe& probe) {
  auto it = groups->spans.find(probe.end);
  if (it == groups->spans.end()) return empty_quad_iter();
  const EncodedQuad* base = groups->quads.data();
  return std::make_unique<GroupIter>(groups, base + it->second.first, base + it->second.second,
                                     probe.by_subject, probe.other);
}

void ShapeCache::restamp(std::uint64_t generation) {
  if (generation == generation_) return;
  entries_.clear();
  held_ = 0;
  generation_ = generation;
}

std::optional<QuadIter> ShapeCache::answer(const Probe& probe, std::uint64_t generation,
                                           std::uint64_t predicate_count,
                                           const std::function<QuadIter()>& whole) {
  Shape shape{probe.predicate, probe.graphs.kind,
              probe.graphs.kind == GraphSelector::Kind::Named ? probe.graphs.graph : core::TermId(),
              probe.by_subject};
  std::uint64_t room;
  {
    std::lock_guard lock(mutex_);
    restamp(generation);
    Entry& entry = entries_[shape];
    if (entry.groups) return group_iter(entry.groups, probe);
    if (entry.refused || ++entry.probes < MIN_PROBES ||
        predicate_count > entry.probes * SCAN_PER_PROBE) {
      return std::nullopt;
    }
    if (held_ + predicate_count > QUAD_LIMIT) {
      entry.refused = true;
      return std::nullopt;
    }
    room = QUAD_LIMIT - held_;
  }
  // Read outside the lock; a reader that built the same shape meanwhile wins.
  std::shared_ptr<const Groups> groups = read_groups(whole(), probe.by_subject, room);
  std::lock_guard lock(mutex_);
  if (generation != generation_) return std::nullopt;
  Entry& entry = entries_[shape];
  if (!entry.groups) {
    if (!groups || held_ + groups->quads.size() > QUAD_LIMIT) {
      entry.refused = true;
      return std::nullopt;
    }
    entry.groups = std::move(groups);
    held_ += entry.groups->quads.size();
  }
  return group_iter(entry.groups, probe);
}

void ShapeCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  held_ = 0;
}

std::size_t ShapeCache::shapes_held(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return 0;
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const auto& e) { return e.second.groups != nullptr; }));
}

}  // namespace quarn::store::rocks
