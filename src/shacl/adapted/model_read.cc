#include "shacl/adapted/model_read.h"

#include <optional>

#include "util/hash.h"
#include "util/hash_tables.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::adapted {
namespace {

// Triples per task, and per read of the cancel flag on one thread.
constexpr std::size_t RANGE_TRIPLES = std::size_t{1} << 16;
// Triples for each worker at least: fewer get their slots in one pass on the calling thread.
constexpr std::size_t WORKER_TRIPLES = std::size_t{1} << 14;

// Slots for the ids one worker owns, in the order first met; each counted from `first`.
struct SlotShard {
  util::HashMap<std::uint64_t, std::uint32_t, util::IdHash> slot_of;
  std::vector<core::TermId> ids;
  std::uint32_t first = 0;

  std::uint32_t slot(core::TermId id) {
    auto [entry, added] = slot_of.try_emplace(id.raw(), static_cast<std::uint32_t>(ids.size()));
    if (added) ids.push_back(id);
    return entry->second;
  }
};

// The worker owning an id: its hash scaled to the number of workers (no division).
std::size_t owner(core::TermId id, std::size_t workers) {
  return static_cast<std::size_t>(((util::mix64(id.raw()) >> 32) * workers) >> 32);
}

// Calls f(id, place) for the ids of triples [begin, end) in the one order every pass over them
// takes: a subject repeated from the triple before is left out (a graph is read a subject at
// a time), and `place` tells where the triple's slot goes.
template <class F>
void for_each_id(const std::vector<StoreTriple>& triples, std::size_t begin, std::size_t end,
                 F f) {
  std::optional<core::TermId> subject;
  for (std::size_t i = begin; i < end; ++i) {
    const StoreTriple& t = triples[i];
    if (t.s != subject) {
      subject = t.s;
      f(t.s, i, 0);
    }
    f(t.p, i, 1);
    f(t.o, i, 2);
  }
}

// A triple's slots by place, a subject's slot kept for the triples after it with the same.
struct SlotWriter {
  std::vector<TripleIds>& to;
  std::uint32_t subject = 0;
  void operator()(std::size_t i, int place, std::uint32_t slot) {
    if (place == 0) subject = slot;
    TripleIds& t = to[i];
    t.s = subject;
    if (place == 1) t.p = slot;
    if (place == 2) t.o = slot;
  }
};

}  // namespace

ShaclError too_large(std::uint64_t memory_limit) {
  return ShaclError::unsupported(
      "the graphs to validate need more than " + std::to_string(memory_limit >> 20) +
      " MiB in the adapted engine's model; validate with engine=\"native\" instead");
}

ShaclResult<std::vector<StoreTriple>> read_store_triples(const store::Storage& storage,
                                                         store::GraphSelector graph,
                                                         std::uint64_t memory_limit,
                                                         std::uint64_t already,
                                                         util::CancelCheck& cancel) {
  std::vector<StoreTriple> triples;
  std::optional<ShaclError> failed;
  auto stop = [&](ShaclError error) -> store::StorageResult<void> {
    failed = std::move(error);
    return std::unexpected(store::StorageError::unsupported("stopped"));
  };
  auto read = storage.read_quads(graph, [&](std::span<const store::EncodedQuad> quads)
                                            -> store::StorageResult<void> {
    for (const store::EncodedQuad& quad : quads) {
      if (cancel.step()) [[unlikely]] return stop(ShaclError::interrupted());
      triples.push_back({quad.subject, quad.predicate, quad.object});
      if ((triples.size() & 0xFFFF) == 0 &&
          already + triples.size() * sizeof(StoreTriple) + triple_bytes(triples.size()) >
              memory_limit) {
        return stop(too_large(memory_limit));
      }
    }
    return {};
  });
  if (failed) return std::unexpected(*failed);
  if (!read) return std::unexpected(ShaclError::storage(std::move(read.error())));
  return triples;
}

ShaclResult<SlotGraphs> slot_graphs(std::vector<std::vector<StoreTriple>> graphs,
                                    std::size_t threads, util::CancelFlag* cancel) {
  std::size_t total = 0;
  for (const std::vector<StoreTriple>& graph : graphs) total += graph.size();
  const std::size_t workers = util::threads_worth(total, WORKER_TRIPLES, threads);
  SlotGraphs slotted;
  slotted.graphs.resize(graphs.size());
  auto make_room = [&] {
    for (std::size_t g = 0; g < graphs.size(); ++g) slotted.graphs[g].resize(graphs[g].size());
  };
  std::vector<SlotShard> shards(workers);
  if (workers == 1) {
    make_room();
    // One pass: each id given its slot as met, the flag read between ranges.
    util::CancelCheck check(cancel);
    for (std::size_t g = 0; g < graphs.size(); ++g) {
      SlotWriter write{slotted.graphs[g]};
      for (std::size_t at = 0; at < graphs[g].size(); at += RANGE_TRIPLES) {
        if (check.stop_step()) return std::unexpected(ShaclError::interrupted());
        for_each_id(graphs[g], at, std::min(graphs[g].size(), at + RANGE_TRIPLES),
                    [&](core::TermId id, std::size_t i, int place) {
                      write(i, place, shards[0].slot(id));
                    });
      }
    }
  } else {
    // The ids of each range of triples sorted out by the worker that owns them; each worker
    // gives its ids slots, range by range, writing each slot where its id was; the triples
    // then take their slots back in the order the ids were sorted out.
    struct Range {
      std::size_t graph, begin, end;
    };
    std::vector<Range> ranges;
    for (std::size_t g = 0; g < graphs.size(); ++g) {
      for (std::size_t at = 0; at < graphs[g].size(); at += RANGE_TRIPLES) {
        ranges.push_back({g, at, std::min(graphs[g].size(), at + RANGE_TRIPLES)});
      }
    }
    std::vector<std::vector<core::TermId>> owned(ranges.size() * workers);
    std::vector<std::vector<std::uint32_t>> slots(ranges.size() * workers);
    bool whole = util::run_parallel_tasks(ranges.size(), workers, cancel, [&](std::size_t r,
                                                                             util::TaskSlot) {
      const Range& range = ranges[r];
      std::vector<core::TermId>* mine = &owned[r * workers];
      for_each_id(graphs[range.graph], range.begin, range.end,
                  [&](core::TermId id, std::size_t, int) {
                    mine[owner(id, workers)].push_back(id);
                  });
      return true;
    });
    if (whole) {
      whole = util::run_parallel_tasks(workers, workers, cancel, [&](std::size_t w,
                                                                     util::TaskSlot slot) {
        util::CancelCheck check(slot.cancel);
        for (std::size_t r = 0; r < ranges.size(); ++r) {
          if (check.stop_step()) return false;
          std::vector<core::TermId>& ids = owned[r * workers + w];
          std::vector<std::uint32_t>& to = slots[r * workers + w];
          to.reserve(ids.size());
          for (core::TermId id : ids) to.push_back(shards[w].slot(id));
          std::vector<core::TermId>().swap(ids);
        }
        return true;
      });
    }
    if (!whole) return std::unexpected(ShaclError::interrupted());
    make_room();
    std::uint32_t next = 0;
    for (SlotShard& shard : shards) {
      shard.first = next;
      next += static_cast<std::uint32_t>(std::min<std::size_t>(shard.ids.size(), MAX_TERMS));
    }
    whole = util::run_parallel_tasks(ranges.size(), workers, cancel, [&](std::size_t r,
                                                                         util::TaskSlot) {
      const Range& range = ranges[r];
      std::vector<std::size_t> taken(workers, 0);
      SlotWriter write{slotted.graphs[range.graph]};
      for_each_id(graphs[range.graph], range.begin, range.end,
                  [&](core::TermId id, std::size_t i, int place) {
                    std::size_t w = owner(id, workers);
                    write(i, place, shards[w].first + slots[r * workers + w][taken[w]++]);
                  });
      return true;
    });
    if (!whole) return std::unexpected(ShaclError::interrupted());
  }
  for (SlotShard& shard : shards) {
    if (slotted.ids.size() + shard.ids.size() > MAX_TERMS) {
      return std::unexpected(ShaclError::unsupported(
          EngineError::limit("the validation model holds more than 4294967294 terms").display()));
    }
    slotted.ids.insert(slotted.ids.end(), shard.ids.begin(), shard.ids.end());
  }
  return slotted;
}

}  // namespace quarn::shacl::adapted
