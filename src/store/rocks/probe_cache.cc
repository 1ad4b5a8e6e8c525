#include "store/rocks/probe_cache.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <new>

#include "store/rocks/layout.h"
#include "util/call_clock.h"
#include "util/cancel_flag.h"
#include "util/hash_tables.h"
#include "util/radix_sort.h"

namespace quarn::store::rocks {

std::uint64_t ProbeAnswerCache::quad_limit() { return scaled_with_cache(std::size_t{1} << 21); }

std::uint64_t ProbeAnswerCache::answer_limit() { return scaled_with_cache(std::size_t{1} << 20); }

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

std::shared_ptr<const ProbeAnswerCache::Groups> ProbeAnswerCache::read_groups(
    QuadIter scan, bool by_subject, std::uint64_t room, std::uint64_t expected,
    std::stop_token stop) {
  constexpr std::size_t STOP_EVERY = 4096;  // quads read between looks at the stop token
  // Room for the quads counted, taken at once: a vector grown step by step leaves the blocks
  // it outgrew to the allocator of the thread that read it.
  std::vector<EncodedQuad> scanned;
  scanned.reserve(std::min(expected, room));
  while (std::optional<QuadItem> item = scan->next()) {
    // A failing scan is left to the probes, which meet the failure where the index has it.
    if (!*item || scanned.size() >= room) return nullptr;
    if (scanned.size() % STOP_EVERY == 0 && (stop.stop_requested() || util::current_cancelled())) {
      return nullptr;
    }
    scanned.push_back(**item);
  }
  // Group by the bound end, each group in the scan's order: a stable sort by the end. The
  // scan follows its index (object, subject, then graph, under the predicate and a named
  // graph), so it comes grouped by object already.
  auto end_of = [by_subject](const EncodedQuad& q) {
    return (by_subject ? q.subject : q.object).raw();
  };
  if (!std::is_sorted(scanned.begin(), scanned.end(),
                      [&](const EncodedQuad& a, const EncodedQuad& b) { return end_of(a) < end_of(b); })) {
    util::radix_sort(scanned, end_of);
  }
  auto groups = std::make_shared<Groups>();
  groups->quads = std::move(scanned);
  const auto& quads = groups->quads;
  std::size_t keys = 0;
  for (std::size_t i = 0; i < quads.size(); ++i) {
    keys += i == 0 || end_of(quads[i]) != end_of(quads[i - 1]);
  }
  groups->spans.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * keys)));
  for (std::uint32_t i = 0; i < quads.size();) {
    std::uint32_t j = i;
    const std::uint64_t key = end_of(quads[i]);
    while (j < quads.size() && end_of(quads[j]) == key) ++j;
    groups->add(core::TermId(key), i, j);
    i = j;
  }
  return groups;
}

QuadIter ProbeAnswerCache::group_iter(const std::shared_ptr<const Groups>& groups,
                                      const Probe& probe) {
  const Groups::Span* span = groups->find(probe.end);
  if (!span) return empty_quad_iter();
  const EncodedQuad* base = groups->quads.data();
  return std::make_unique<GroupIter>(groups, base + span->first, base + span->last,
                                     probe.bound == Bound::Subject, probe.other);
}

// A reading from the index, its quads kept on the side (after `seed`, the quads already
// given before it): whole when the scan ends without an error, its first quads when the
// reader leaves early or the reading grows past the longest answer kept.
class ProbeAnswerCache::Recorder final : public QuadIterator {
 public:
  Recorder(ProbeAnswerCache& cache, Slot slot, QuadIter index, std::vector<EncodedQuad> seed)
      : cache_(cache), slot_(std::move(slot)), index_(std::move(index)), quads_(std::move(seed)) {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  // A recording that finds no memory to be kept is dropped: this runs while a request's
  // std::bad_alloc unwinds too, where a second one would end the process.
  ~Recorder() override {
    if (!recording_ || quads_.empty()) return;
    try {
      cache_.record(slot_, std::move(quads_), false);
    } catch (const std::bad_alloc&) {
    }
  }

  std::optional<QuadItem> next() override {
    std::optional<QuadItem> item = index_->next();
    if (!recording_) return item;
    if (!item) {
      recording_ = false;
      cache_.record(slot_, std::move(quads_), true);
    } else if (!*item) {
      recording_ = false;
      quads_ = {};
    } else if (quads_.size() >= longest_answer()) {
      recording_ = false;
      cache_.record(slot_, std::move(quads_), false);
    } else {
      quads_.push_back(**item);
    }
    return item;
  }

 private:
  ProbeAnswerCache& cache_;
  Slot slot_;
  QuadIter index_;
  std::vector<EncodedQuad> quads_;
  bool recording_ = true;
};

// The first quads of a reading from memory, then the rest from the index just past them
// (recorded on top of them).
class ProbeAnswerCache::Replay final : public QuadIterator {
 public:
  Replay(ProbeAnswerCache& cache, Slot slot, Answer held, IndexScanAfter after)
      : cache_(cache), slot_(std::move(slot)), held_(std::move(held)), after_(std::move(after)) {}

  std::optional<QuadItem> next() override {
    if (next_ < held_->quads.size()) return QuadItem(held_->quads[next_++]);
    if (!rest_) {
      QuadIter rest = after_(held_->quads.back());
      // A first part as long as any kept can grow no further.
      rest_ = held_->quads.size() >= longest_answer()
                  ? std::move(rest)
                  : std::make_unique<Recorder>(cache_, slot_, std::move(rest), held_->quads);
    }
    return rest_->next();
  }

 private:
  ProbeAnswerCache& cache_;
  Slot slot_;
  Answer held_;  // a reading that is not whole, so never empty
  IndexScanAfter after_;
  std::size_t next_ = 0;
  QuadIter rest_;
};

ProbeAnswerCache::Shape ProbeAnswerCache::shape_of(const Probe& probe) {
  return {probe.predicate, probe.graphs.kind,
          probe.graphs.kind == GraphSelector::Kind::Named ? probe.graphs.graph : core::TermId(),
          probe.bound};
}

ProbeAnswerCache::Ends ProbeAnswerCache::ends_of(const Probe& probe) {
  return {probe.end, probe.other.value_or(core::TermId()), probe.other.has_value()};
}

std::uint64_t ProbeAnswerCache::cost(const Answer& answer) {
  return (answer ? answer->quads.size() : 0) + 1;
}

void ProbeAnswerCache::restamp(std::uint64_t generation) {
  if (generation == generation_) return;
  empty();
  generation_ = generation;
}

void ProbeAnswerCache::empty() {
  entries_.clear();
  held_ = 0;
  answer_cost_ = 0;
}

ProbeAnswerCache::Entry& ProbeAnswerCache::entry_of(const Shape& shape) {
  return entries_[shape];
}

void ProbeAnswerCache::drop_answers() {
  for (auto& [shape, entry] : entries_) entry.answers.clear();
  answer_cost_ = 0;
}

void ProbeAnswerCache::record(const Slot& slot, std::vector<EncodedQuad> quads, bool whole) {
  Answer answer;
  if (!whole || !quads.empty()) answer = std::make_shared<const Reading>(Reading{std::move(quads), whole});
  std::uint64_t size = cost(answer);
  absl::MutexLock lock(&mutex_);
  if (slot.generation != generation_) return;
  Entry& entry = entry_of(slot.shape);
  if (entry.groups) return;
  if (auto it = entry.answers.find(slot.ends); it != entry.answers.end()) {
    const Answer& held = it->second;
    // A whole reading is never replaced; a longer first part or a whole reading replaces
    // a shorter first part.
    if (!held || held->whole || (!whole && held->quads.size() >= answer->quads.size())) return;
    answer_cost_ -= cost(held);
    entry.answers.erase(it);
  }
  if (answer_cost_ + size > answer_limit()) drop_answers();
  entry.answers.emplace(slot.ends, std::move(answer));
  answer_cost_ += size;
}

std::optional<std::uint64_t> ProbeAnswerCache::count_miss(Entry& entry, const Probe& probe,
                                                          std::uint64_t predicate_count) {
  const std::uint64_t per_probe =
      predicate_count <= EARLY_SHAPE ? 2 * SCAN_PER_PROBE : SCAN_PER_PROBE;
  if (probe.bound == Bound::Neither || entry.refused || entry.reading ||
      ++entry.probes < MIN_PROBES || predicate_count > entry.probes * per_probe) {
    return std::nullopt;
  }
  // Taken once: the limit follows the block cache's capacity, which another thread may change.
  const std::uint64_t limit = quad_limit();
  if (held_ + predicate_count > limit) {
    entry.refused = true;
    return std::nullopt;
  }
  entry.reading = true;
  return limit - held_;
}

std::shared_ptr<const ProbeAnswerCache::Groups> ProbeAnswerCache::read_shape(
    const Slot& slot, const Probe& probe, std::uint64_t room, std::uint64_t expected,
    const ShapeScan& whole, std::stop_token stop) {
  std::shared_ptr<const Groups> groups;
  const auto started = std::chrono::steady_clock::now();
  try {
    groups = read_groups(whole(probe), probe.bound == Bound::Subject, room, expected, stop);
  } catch (const std::bad_alloc&) {
    // Out of memory: the shape stays with the index, and the probes' own reads go on.
  }
  if (groups && groups->quads.size() >= TIMED_READ) {
    const auto spent = std::chrono::steady_clock::now() - started;
    quad_read_ps_.store(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count() * 1000 /
        static_cast<std::int64_t>(groups->quads.size())));
  }
  // The shape's single answers, dropped once it is held: freed after the lock is let go, so
  // that the probes of other calls do not wait on it.
  util::HashMap<Ends, Answer> dropped;
  absl::MutexLock lock(&mutex_);
  // A shape read under a stamp the cache no longer holds may not be the store's now.
  if (slot.generation != generation_) return nullptr;
  Entry& entry = entry_of(slot.shape);
  entry.reading = false;
  // A read stopped, or given up by a cancelled call, is not refused: a later call reads it.
  if (stop.stop_requested() || util::current_cancel_flag_set()) return nullptr;
  if (!groups || held_ + groups->quads.size() > quad_limit()) {
    entry.refused = true;
    return nullptr;
  }
  entry.groups = std::move(groups);
  held_ += entry.groups->quads.size();
  for (const auto& [ends, held] : entry.answers) answer_cost_ -= cost(held);
  dropped.swap(entry.answers);
  return entry.groups;
}

bool ProbeAnswerCache::call_pays_for(std::uint64_t quads) const {
  if (quads <= SMALL_SHAPE) return true;
  const auto elapsed = util::call_elapsed();
  if (!elapsed) return false;
  const auto cost = std::chrono::nanoseconds(quad_read_ps_.load() * quads / 1000);
  return cost <= CALL_SHARE * *elapsed;
}

std::shared_ptr<const ProbeAnswerCache::Groups> ProbeAnswerCache::due_shape(
    const Slot& slot, const Probe& probe, std::uint64_t room, std::uint64_t expected,
    const ShapeScan& whole, bool here) {
  if (!here && reads_.post([this, slot, probe, room, expected, whole](std::stop_token stop) {
        read_shape(slot, probe, room, expected, whole, stop);
      })) {
    return nullptr;
  }
  // Read by the call itself: a read it pays for, or one no thread is left for.
  return read_shape(slot, probe, room, expected, whole, std::stop_token());
}

QuadIter ProbeAnswerCache::answer(const Probe& probe, std::uint64_t generation,
                            std::uint64_t predicate_count, const ShapeScan& whole,
                            IndexScan index, MakeAfter after) {
  Slot slot{shape_of(probe), ends_of(probe), generation};
  std::optional<std::uint64_t> room;
  {
    absl::MutexLock lock(&mutex_);
    restamp(generation);
    Entry& entry = entry_of(slot.shape);
    if (entry.groups) return group_iter(entry.groups, probe);
    if (auto it = entry.answers.find(slot.ends); it != entry.answers.end()) {
      const Answer& held = it->second;
      if (!held) return empty_quad_iter();
      if (!held->whole) return std::make_unique<Replay>(*this, slot, held, after());
      const EncodedQuad* first = held->quads.data();
      return std::make_unique<GroupIter>(held, first, first + held->quads.size(), false,
                                         std::nullopt);
    }
    room = count_miss(entry, probe, predicate_count);
  }
  if (room) {
    if (auto groups = due_shape(slot, probe, *room, predicate_count, whole,
                                call_pays_for(predicate_count))) {
      return group_iter(groups, probe);
    }
  }
  return std::make_unique<Recorder>(*this, std::move(slot), index(), std::vector<EncodedQuad>{});
}

std::vector<bool> ProbeAnswerCache::replay_all(
    std::span<const std::optional<Probe>> probes, std::uint64_t generation,
    absl::FunctionRef<std::uint64_t(core::TermId)> predicate_count, const ShapeScan& whole,
    absl::FunctionRef<void(std::size_t, const EncodedQuad&)> quad) {
  constexpr std::size_t AHEAD = 32;  // probes whose memory is fetched ahead of the one answered
  std::vector<bool> answered(probes.size(), false);
  // What answers each probe: a held whole answer (none for one without quads), or the
  // groups of a held shape (`shape` its place in `shapes`).
  struct Plan {
    Answer answer;
    std::optional<std::size_t> shape;
  };
  std::vector<Plan> plans(probes.size());
  // The held shapes the batch reads from.
  struct Used {
    Shape shape;
    std::shared_ptr<const Groups> groups;
  };
  std::vector<Used> shapes;
  // The shapes this batch's probes missed: how often, the predicate's quad count and, once
  // the misses made the shape due to be read whole, the probe that did and the room.
  struct Missed {
    Shape shape;
    std::uint64_t probes;
    std::uint64_t predicate_count;
    std::optional<std::pair<std::size_t, std::uint64_t>> due;
  };
  std::vector<Missed> missed;
  std::vector<std::optional<std::size_t>> miss_of(probes.size());  // a place in `missed`
  {
    absl::MutexLock lock(&mutex_);
    restamp(generation);
    for (std::size_t i = 0; i < probes.size(); ++i) {
      if (!probes[i]) continue;
      const Probe& probe = *probes[i];
      const Shape shape = shape_of(probe);
      auto used = std::find_if(shapes.begin(), shapes.end(),
                               [&](const Used& u) { return u.shape == shape; });
      if (used != shapes.end()) {
        plans[i].shape = static_cast<std::size_t>(used - shapes.begin());
        continue;
      }
      Entry& entry = entry_of(shape);
      const Slot slot{shape, ends_of(probe), generation};
      if (entry.groups) {
        plans[i].shape = shapes.size();
        shapes.push_back(Used{shape, entry.groups});
        continue;
      }
      if (auto held = entry.answers.find(slot.ends); held != entry.answers.end()) {
        if (!held->second) {
          answered[i] = true;
          continue;
        }
        if (held->second->whole) {
          plans[i].answer = held->second;
          answered[i] = true;
          continue;
        }
      }
      auto miss = std::find_if(missed.begin(), missed.end(),
                               [&](const Missed& m) { return m.shape == shape; });
      if (miss == missed.end()) {
        miss = missed.insert(missed.end(),
                             Missed{shape, 0, predicate_count(probe.predicate), std::nullopt});
      }
      ++miss->probes;
      miss_of[i] = static_cast<std::size_t>(miss - missed.begin());
      if (auto room = count_miss(entry, probe, miss->predicate_count)) miss->due = {i, *room};
    }
  }
  for (std::size_t m = 0; m < missed.size(); ++m) {
    if (!missed[m].due) continue;
    const auto [first, room] = *missed[m].due;
    const Probe& probe = *probes[first];
    const Slot slot{missed[m].shape, ends_of(probe), generation};
    // A shape the call pays for, or whose reading the batch's own misses pay for, is read
    // here and answers them; another is read on the cache's threads.
    const bool here = call_pays_for(missed[m].predicate_count) ||
                      missed[m].probes * SCAN_PER_PROBE >= missed[m].predicate_count;
    auto groups = due_shape(slot, probe, room, missed[m].predicate_count, whole, here);
    if (!groups) continue;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      if (miss_of[i] == m) plans[i].shape = shapes.size();
    }
    shapes.push_back(Used{missed[m].shape, std::move(groups)});
  }
  // Each probe's span of its shape's quads; the spans' slots of the probes ahead fetched.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans(probes.size());
  auto groups_of = [&](std::size_t i) -> const Groups* {
    return plans[i].shape ? shapes[*plans[i].shape].groups.get() : nullptr;
  };
  for (std::size_t i = 0; i < probes.size() + AHEAD; ++i) {
    if (i < probes.size()) {
      if (const Groups* groups = groups_of(i)) groups->prefetch(probes[i]->end);
    }
    if (i < AHEAD) continue;
    const std::size_t at = i - AHEAD;
    const Groups* groups = groups_of(at);
    if (!groups) continue;
    answered[at] = true;
    if (const Groups::Span* span = groups->find(probes[at]->end)) spans[at] = {span->first, span->last};
  }
  // The quads, those of the probes ahead fetched.
  for (std::size_t i = 0; i < probes.size() + AHEAD; ++i) {
    if (i < probes.size()) {
      if (const Groups* groups = groups_of(i); groups && spans[i].first < spans[i].second) {
        __builtin_prefetch(&groups->quads[spans[i].first]);
      }
    }
    if (i < AHEAD) continue;
    const std::size_t at = i - AHEAD;
    if (plans[at].answer) {
      for (const EncodedQuad& q : plans[at].answer->quads) quad(at, q);
      continue;
    }
    const Groups* groups = groups_of(at);
    if (!groups) continue;
    const Probe& probe = *probes[at];
    const bool by_subject = probe.bound == Bound::Subject;
    for (std::uint32_t k = spans[at].first; k < spans[at].second; ++k) {
      const EncodedQuad& q = groups->quads[k];
      if (!probe.other || (by_subject ? q.object : q.subject) == *probe.other) quad(at, q);
    }
  }
  return answered;
}

void ProbeAnswerCache::clear() {
  reads_.stop();
  drop_held();
}

void ProbeAnswerCache::drop_held() {
  absl::MutexLock lock(&mutex_);
  empty();
}

std::size_t ProbeAnswerCache::shapes_held(std::uint64_t generation) const {
  absl::MutexLock lock(&mutex_);
  if (generation != generation_) return 0;
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const auto& e) { return e.second.groups != nullptr; }));
}

std::size_t ProbeAnswerCache::answers_held(std::uint64_t generation) const {
  absl::MutexLock lock(&mutex_);
  if (generation != generation_) return 0;
  std::size_t held = 0;
  for (const auto& [shape, entry] : entries_) held += entry.answers.size();
  return held;
}

std::size_t ProbeAnswerCache::whole_answers_held(std::uint64_t generation) const {
  absl::MutexLock lock(&mutex_);
  if (generation != generation_) return 0;
  std::size_t held = 0;
  for (const auto& [shape, entry] : entries_) {
    for (const auto& [ends, answer] : entry.answers) held += !answer || answer->whole;
  }
  return held;
}

}  // namespace quarn::store::rocks
