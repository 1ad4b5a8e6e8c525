/*
 * Answers repeated index probes from memory. answer() looks first for a shape's groups, which hold
 * its whole scan sorted by the bound end, then for the recorded answer to the same ends. Failing
 * both, it either reads the whole scan into groups, once enough probes have missed, or passes the
 * index scan through a Recorder that stores the result when it ends. All of this state sits under
 * one mutex and belongs to one generation; scans run with the mutex released, so their results are
 * checked against the generation again before they are kept.
 */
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
  // The size test runs only when another quad has arrived, so a scan of exactly `room` quads is
  // still accepted.
  while (std::optional<QuadItem> item = scan->next()) {
    // A failing scan is left to the probes, which meet the failure where the index has it.
    if (!*item || scanned.size() >= room) return nullptr;
    scanned.push_back(**item);
  }
  auto end_of = [&](const EncodedQuad& q) { return by_subject ? q.subject.raw() : q.object.raw(); };
  // Group by the bound end; within a group the scan's order stays.
  std::vector<std::uint32_t> order(scanned.size());
  std::iota(order.begin(), order.end(), 0u);
  // std::sort isn't stable, so equal ends are ordered by scan position, which keeps the scan's
  // order within a group.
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
    // Spans are half-open: sorted ends 5, 5, 9 give 5 -> {0, 2} and 9 -> {2, 3}.
    groups->spans.emplace(core::TermId(key), std::pair{i, j});
    i = j;
  }
  return groups;
}

QuadIter ShapeCache::group_iter(const std::shared_ptr<const Groups>& groups, const Probe& probe) {
  auto it = groups->spans.find(probe.end);
  // Groups cover the shape's whole scan, so an end without a span has no quads and the index need
  // not be asked.
  if (it == groups->spans.end()) return empty_quad_iter();
  const EncodedQuad* base = groups->quads.data();
  return std::make_unique<GroupIter>(groups, base + it->second.first, base + it->second.second,
                                     probe.by_subject, probe.other);
}

// A probe's scan from the index, its quads kept on the side and handed to the cache once the
// scan ends without an error (a scan left early records nothing).
class ShapeCache::Recorder final : public QuadIterator {
 public:
  // The cache is held by reference and must outlive the iterator; the generation is the one the
  // probe was asked under.
  Recorder(ShapeCache& cache, const Shape& shape, const Ends& ends, std::uint64_t generation,
           QuadIter index)
      : cache_(cache), shape_(shape), ends_(ends), generation_(generation), index_(std::move(index)) {}

  std::optional<QuadItem> next() override {
    std::optional<QuadItem> item = index_->next();
    if (!recording_) return item;
    if (!item) {
      // Recording is switched off before the quads are moved out, so that another next() after the
      // end can't record the emptied vector as an answer.
      recording_ = false;
      cache_.record(shape_, ends_, generation_, std::move(quads_));
    } else if (!*item || quads_.size() >= LONGEST_ANSWER) {
      // Only the recording stops here; the caller still receives this item and the rest of the
      // scan.
      recording_ = false;
      quads_ = {};
    } else {
      quads_.push_back(**item);
    }
    return item;
  }

 private:
  ShapeCache& cache_;
  Shape shape_;
  Ends ends_;
  std::uint64_t generation_;
  QuadIter index_;
  std::vector<EncodedQuad> quads_;
  bool recording_ = true;
};

// The graph counts only for a Named selector; for other kinds a default id stands in, so that such
// probes share one entry whatever their graph field holds.
ShapeCache::Shape ShapeCache::shape_of(const Probe& probe) {
  return {probe.predicate, probe.graphs.kind,
          probe.graphs.kind == GraphSelector::Kind::Named ? probe.graphs.graph : core::TermId(),
          probe.by_subject};
}

// The flag tells a probe without a second end from one whose second end equals the default id.
ShapeCache::Ends ShapeCache::ends_of(const Probe& probe) {
  return {probe.end, probe.other.value_or(core::TermId()), probe.other.has_value()};
}

// Called with the mutex held. Any difference in generation, older or newer, empties the cache,
// including probe counts and refusals.
void ShapeCache::restamp(std::uint64_t generation) {
  if (generation == generation_) return;
  entries_.clear();
  held_ = 0;
  answer_cost_ = 0;
  generation_ = generation;
}

// The entries themselves stay, and with them their groups, probe counts and refusals.
void ShapeCache::drop_answers() {
  for (auto& [shape, entry] : entries_) entry.answers.clear();
  answer_cost_ = 0;
}

void ShapeCache::record(const Shape& shape, const Ends& ends, std::uint64_t generation,
                        std::vector<EncodedQuad> quads) {
  // The extra one makes empty answers count towards the limit too: three quads cost 4, none cost
  // 1. An empty answer is stored as a null pointer.
  std::uint64_t cost = quads.size() + 1;
  Answer answer;
  if (!quads.empty()) answer = std::make_shared<const std::vector<EncodedQuad>>(std::move(quads));
  std::lock_guard lock(mutex_);
  // The scan may have outlived its generation, in which case its quads no longer describe what the
  // cache holds.
  if (generation != generation_) return;
  if (answer_cost_ + cost > ANSWER_LIMIT) drop_answers();
  Entry& entry = entries_[shape];
  if (entry.groups) return;
  // Two scans of the same probe can both run to their end; only the one that gets stored is
  // charged.
  if (entry.answers.try_emplace(ends, std::move(answer)).second) answer_cost_ += cost;
}

QuadIter ShapeCache::answer(const Probe& probe, std::uint64_t generation,
                            std::uint64_t predicate_count, const std::function<QuadIter()>& whole,
                            const std::function<QuadIter()>& index) {
  Shape shape = shape_of(probe);
  Ends ends = ends_of(probe);
  std::optional<std::uint64_t> room;
  {
    std::lock_guard lock(mutex_);
    restamp(generation);
    Entry& entry = entries_[shape];
    // The iterator shares ownership of the groups, so it can be read after the lock is released
    // and even after the cache drops them.
    if (entry.groups) return group_iter(entry.groups, probe);
    if (auto it = entry.answers.find(ends); it != entry.answers.end()) {
      const Answer& quads = it->second;
      if (!quads) return empty_quad_iter();
      // No filter on the other end is needed, as it was part of the key under which the answer was
      // recorded.
      return std::make_unique<GroupIter>(quads, quads->data(), quads->data() + quads->size(),
                                         probe.by_subject, std::nullopt);
    }
    // Only probes that neither groups nor answers could serve are counted. A predicate of 1000
    // quads is read whole once probes * SCAN_PER_PROBE reaches 1000, and not before MIN_PROBES.
    if (!entry.refused && ++entry.probes >= MIN_PROBES &&
        predicate_count <= entry.probes * SCAN_PER_PROBE) {
      if (held_ + predicate_count > QUAD_LIMIT) {
        entry.refused = true;
      } else {
        // This can't wrap below zero, because groups are stored only while held_ stays within
        // QUAD_LIMIT.
        room = QUAD_LIMIT - held_;
      }
    }
  }
  if (room) {
    // Read outside the lock; a reader that built the same shape meanwhile wins.
    std::shared_ptr<const Groups> groups = read_groups(whole(), probe.by_subject, *room);
    std::lock_guard lock(mutex_);
    // The generation may have moved during the scan; the groups are then discarded and the probe
    // goes to the index.
    if (generation == generation_) {
      // The entry is looked up afresh, since a clear during the scan would have destroyed the
      // earlier one.
      Entry& entry = entries_[shape];
      if (!entry.groups) {
        // Other shapes may have taken room meanwhile: with a limit of 100 and 40 held, room was
        // 60, but if another shape stored 30 since, a group set of 50 no longer fits. A refusal
        // lasts until the entries are cleared.
        if (!groups || held_ + groups->quads.size() > QUAD_LIMIT) {
          entry.refused = true;
        } else {
          entry.groups = std::move(groups);
          held_ += entry.groups->quads.size();
          // Gives back exactly what record() charged for each answer, as the groups now serve
          // those probes.
          for (const auto& [key, quads] : entry.answers) answer_cost_ -= (quads ? quads->size() : 0) + 1;
          entry.answers.clear();
        }
      }
      if (entry.groups) return group_iter(entry.groups, probe);
    }
  }
  // Built after the lock is released, because the Recorder takes the mutex itself when its scan
  // ends.
  return std::make_unique<Recorder>(*this, shape, ends, generation, index());
}

void ShapeCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  held_ = 0;
  answer_cost_ = 0;
}

// Another generation counts as nothing held, but the entries are left for answer() to drop.
std::size_t ShapeCache::shapes_held(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return 0;
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const auto& e) { return e.second.groups != nullptr; }));
}

// Answers known to be empty are counted as well.
std::size_t ShapeCache::answers_held(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return 0;
  std::size_t held = 0;
  for (const auto& [shape, entry] : entries_) held += entry.answers.size();
  return held;
}

}  // namespace quarn::store::rocks
