#include "shacl/adapted/triple_orders.h"

#include <algorithm>
#include <cstring>

#include "util/checked_loops.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::adapted {
namespace {

// Below this many triples the orders are sorted one per thread.
constexpr std::size_t SPLIT_MIN = std::size_t{1} << 16;
// Triples of the orders sorted one per thread for each thread: below twice this many, the
// calling thread sorts all three.
constexpr std::size_t SORT_EACH_MIN = std::size_t{1} << 12;
// Sample triples per key range, for splitters close to the quantiles.
constexpr std::size_t SAMPLES_PER_RANGE = 64;
// Key ranges per thread, so that a range larger than the others delays the sort little.
constexpr std::size_t RANGES_PER_THREAD = 2;

using Rotation = TripleIds (*)(const TripleIds&);
TripleIds as_spo(const TripleIds& t) { return t; }
TripleIds as_pos(const TripleIds& t) { return {t.p, t.o, t.s}; }
TripleIds as_osp(const TripleIds& t) { return {t.o, t.s, t.p}; }
constexpr Rotation ROTATIONS[3] = {as_spo, as_pos, as_osp};

using Orders = std::array<std::vector<TripleIds>, 3>;

// Each order sorted on its own thread.
std::optional<Orders> one_sort_each(std::vector<TripleIds> triples, std::size_t threads,
                                    util::CancelFlag* cancel) {
  Orders orders;
  util::CancelCheck check(cancel);
  for (std::size_t r = 1; r < 3; ++r) {
    orders[r].reserve(triples.size());
    if (!util::for_each_checked(0, triples.size(), check, [&](std::size_t i) {
          orders[r].push_back(ROTATIONS[r](triples[i]));
        })) {
      return std::nullopt;
    }
  }
  orders[0] = std::move(triples);
  bool whole = util::run_parallel_tasks(3, threads, cancel, [&](std::size_t r,
                                                                util::TaskSlot slot) {
    util::CancelCheck sort_check(slot.cancel);
    std::vector<TripleIds>& order = orders[r];
    if (!util::sort_with_checks(order.begin(), order.end(), sort_check)) return false;
    order.erase(std::unique(order.begin(), order.end()), order.end());
    return true;
  });
  if (!whole) return std::nullopt;
  return orders;
}

// One order split into key ranges: the splitters between them, then per input chunk the
// number of its triples in each range and where the chunk writes its next one.
struct SplitOrder {
  std::vector<TripleIds> splitters;  // range k holds the keys in [splitters[k-1], splitters[k])
  std::vector<std::size_t> at;       // [chunk * ranges + range]
  std::vector<std::size_t> range_begin, range_end;
  std::vector<TripleIds> out;

  std::size_t range_of(const TripleIds& key) const {
    return static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), key) -
                                    splitters.begin());
  }
};

}  // namespace

std::optional<Orders> sorted_orders(std::vector<TripleIds> triples, std::size_t threads,
                                    util::CancelFlag* cancel) {
  const std::size_t n = triples.size();
  if (threads <= 1 || n < SPLIT_MIN) {
    return one_sort_each(std::move(triples), util::threads_worth(n, SORT_EACH_MIN, threads), cancel);
  }
  const std::size_t ranges = threads * RANGES_PER_THREAD, chunks = ranges;
  std::array<SplitOrder, 3> split;
  for (std::size_t r = 0; r < 3; ++r) {
    std::vector<TripleIds> sample;
    std::size_t count = ranges * SAMPLES_PER_RANGE;
    sample.reserve(count);
    for (std::size_t i = 0; i < count; ++i) sample.push_back(ROTATIONS[r](triples[i * n / count]));
    std::sort(sample.begin(), sample.end());
    for (std::size_t k = 1; k < ranges; ++k) {
      split[r].splitters.push_back(sample[k * SAMPLES_PER_RANGE]);
    }
    split[r].at.assign(chunks * ranges, 0);
  }
  // Runs visit(order, key, row) for each triple rotated to each order, a task per chunk of
  // the triples and order; `row` is the chunk's row of the order's `at`.
  auto by_chunk = [&](auto visit) {
    return util::run_parallel_tasks(3 * chunks, threads, cancel, [&](std::size_t task,
                                                                     util::TaskSlot slot) {
      SplitOrder& order = split[task / chunks];
      Rotation rotate = ROTATIONS[task / chunks];
      std::size_t c = task % chunks;
      std::size_t* row = &order.at[c * ranges];
      util::CancelCheck check(slot.cancel);
      return util::for_each_checked(c * n / chunks, (c + 1) * n / chunks, check,
                                    [&](std::size_t i) { visit(order, rotate(triples[i]), row); });
    });
  };
  // The triples of each chunk counted by range.
  if (!by_chunk([](SplitOrder& order, const TripleIds& key, std::size_t* counts) {
        ++counts[order.range_of(key)];
      })) {
    return std::nullopt;
  }
  // Each range's place in the order, and each chunk's place in the range.
  for (SplitOrder& order : split) {
    order.range_begin.resize(ranges);
    order.range_end.resize(ranges);
    std::size_t next = 0;
    for (std::size_t k = 0; k < ranges; ++k) {
      order.range_begin[k] = next;
      for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t count = order.at[c * ranges + k];
        order.at[c * ranges + k] = next;
        next += count;
      }
      order.range_end[k] = next;
    }
  }
  // The orders' room made side by side (the first writes to it are the slow part).
  if (!util::run_parallel_tasks(3, threads, cancel, [&](std::size_t r, util::TaskSlot) {
        split[r].out.resize(n);
        return true;
      })) {
    return std::nullopt;
  }
  // The triples scattered to their ranges, chunk by chunk.
  if (!by_chunk([](SplitOrder& order, const TripleIds& key, std::size_t* at) {
        order.out[at[order.range_of(key)]++] = key;
      })) {
    return std::nullopt;
  }
  std::vector<TripleIds>().swap(triples);
  // Each range sorted without repeats (equal triples fall in one range).
  if (!util::run_parallel_tasks(3 * ranges, threads, cancel, [&](std::size_t task,
                                                                util::TaskSlot slot) {
        SplitOrder& order = split[task / ranges];
        std::size_t k = task % ranges;
        auto first = order.out.begin() + static_cast<std::ptrdiff_t>(order.range_begin[k]);
        auto last = order.out.begin() + static_cast<std::ptrdiff_t>(order.range_end[k]);
        util::CancelCheck check(slot.cancel);
        if (!util::sort_with_checks(first, last, check)) return false;
        order.range_end[k] =
            static_cast<std::size_t>(std::unique(first, last) - order.out.begin());
        return true;
      })) {
    return std::nullopt;
  }
  // The ranges closed up where repeats left gaps.
  Orders orders;
  for (std::size_t r = 0; r < 3; ++r) {
    SplitOrder& order = split[r];
    std::size_t next = 0;
    for (std::size_t k = 0; k < ranges; ++k) {
      std::size_t size = order.range_end[k] - order.range_begin[k];
      if (next != order.range_begin[k] && size != 0) {
        std::memmove(&order.out[next], &order.out[order.range_begin[k]], size * sizeof(TripleIds));
      }
      next += size;
    }
    order.out.resize(next);
    orders[r] = std::move(order.out);
  }
  return orders;
}

}  // namespace quarn::shacl::adapted
