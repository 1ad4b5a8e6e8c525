#include "shacl/adapted/engine_run.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "shacl/adapted/model_read.h"
#include "util/checked_loops.h"

namespace quarn::shacl::adapted {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

ShaclError model_error(const EngineError& error) { return ShaclError::unsupported(error.display()); }

// Dictionary ids this close together are read in one walk of the store's dictionary (the
// unused rows between them read as well); a walk of fewer ids reads them one by one.
constexpr std::uint64_t WALK_GAP = 8;
constexpr std::size_t WALK_MIN_IDS = 16;

// The ids of one part of the dictionary's reading (a task, on several threads).
constexpr std::size_t DECODE_IDS = 8192;
// Ids from which the copy hands its freed scratch back to the system.
constexpr std::size_t TRIM_IDS = std::size_t{1} << 16;
// Parts read before their terms are interned together, per thread.
constexpr std::size_t BATCH_PARTS_PER_THREAD = 2;

// Every slot's term interned into the model, in ascending id order, so that the store reads
// its dictionary in key order, a run of neighbouring ids in one walk: each slot's model id.
// The ids are read in parts of DECODE_IDS, and the terms of each part interned in the order its
// walks gave them: as they come on one thread; on several, the parts of a batch read side by
// side and their terms interned together (TermTable::intern_batch), so that the model is the
// same on any number. Fewer ids than two parts are read on the calling thread alone.
class SlotDecoder {
 public:
  SlotDecoder(const store::Storage& storage, const std::vector<core::TermId>& ids,
              TermTable& terms, std::uint64_t memory_limit, std::uint64_t already,
              util::CancelFlag* cancel_flag, util::CancelCheck& cancel, std::size_t threads)
      : storage_(storage), ids_(ids), terms_(terms), memory_limit_(memory_limit),
        already_(already), cancel_flag_(cancel_flag), cancel_(cancel),
        threads_(util::threads_worth(ids.size(), DECODE_IDS, threads)),
        local_(ids.size(), NONE_ID) {}

  ShaclResult<std::vector<LocalTermId>> run() {
    order_.reserve(ids_.size());
    for (std::uint32_t slot = 0; slot < ids_.size(); ++slot) order_.push_back({ids_[slot], slot});
    if (!sort_order()) return std::unexpected(ShaclError::interrupted());
    std::size_t parts = (order_.size() + DECODE_IDS - 1) / DECODE_IDS;
    std::size_t literals = 0;
    for (const Slot& slot : order_) {
      core::TermKind kind = slot.id.kind();
      literals += kind != core::TermKind::Iri && kind != core::TermKind::BlankNode &&
                  kind != core::TermKind::Vocab;
    }
    terms_.reserve(order_.size(), literals);
    if (threads_ <= 1) {
      // Each term interned as it is read.
      for (std::size_t k = 0; k < parts; ++k) {
        auto [at, end] = part(k);
        std::optional<ShaclError> failed;
        auto read = read_terms(at, end, cancel_, [&](std::size_t i, const rdf::Term& term) {
          auto added = add(order_[i].slot, term);
          if (!added) failed = std::move(added.error());
          return added.has_value();
        });
        if (failed) return std::unexpected(std::move(*failed));
        if (!read) return std::unexpected(std::move(read.error()));
        if (auto all = all_found(at, end); !all) return std::unexpected(std::move(all.error()));
      }
      return std::move(local_);
    }
    // The parts of a batch read side by side, each term prepared (its texts hashed) with its
    // place in the order the walk gave it; then the parts from the first that were read whole
    // with no triple term interned together, the others part by part, in that order.
    const std::size_t batch = threads_ * BATCH_PARTS_PER_THREAD;
    std::vector<ReadPart> read(batch);
    std::vector<std::optional<ShaclError>> errors(batch);
    for (std::size_t first = 0; first < parts; first += batch) {
      std::size_t count = std::min(batch, parts - first);
      bool whole = util::run_parallel_tasks(
          count, threads_, cancel_flag_, [&](std::size_t k, util::TaskSlot slot) {
            auto [at, end] = part(first + k);
            util::CancelCheck check(slot.cancel);
            read[k] = ReadPart{};
            auto done = read_terms(at, end, check, [&](std::size_t i, const rdf::Term& term) {
              read[k].add(i, term);
              return true;
            });
            if (!done) errors[k] = std::move(done.error());
            return done.has_value();
          });
      if (!whole) return std::unexpected(ShaclError::interrupted());
      // The parts from the first that were read whole, with no triple term, interned at once.
      auto whole_part = [&](std::size_t k) {
        auto [at, end] = part(first + k);
        return !errors[k] && read[k].triple_terms.empty() && read[k].at.size() == end - at;
      };
      std::size_t clean = 0;
      while (clean < count && whole_part(clean)) ++clean;
      if (auto added = add_parts(std::span(read).first(clean)); !added) {
        return std::unexpected(added.error());
      }
      for (std::size_t k = clean; k < count; ++k) {
        if (errors[k]) return std::unexpected(std::move(*errors[k]));
        if (auto added = add_part(read[k]); !added) return std::unexpected(added.error());
        auto [at, end] = part(first + k);
        if (auto all = all_found(at, end); !all) return std::unexpected(std::move(all.error()));
      }
    }
    return std::move(local_);
  }

 private:
  // order_ sorted by id: in chunks side by side, then merged pairwise (the ids are distinct, so
  // any number of chunks gives the one order). False once the request is cancelled.
  bool sort_order() {
    auto by_id = [](const Slot& a, const Slot& b) { return a.id < b.id; };
    std::size_t chunks = util::threads_worth(order_.size(), DECODE_IDS, threads_);
    auto bound = [&](std::size_t c) {
      return order_.begin() + static_cast<std::ptrdiff_t>(c * order_.size() / chunks);
    };
    bool whole = util::run_parallel_tasks(chunks, threads_, cancel_flag_, [&](std::size_t c,
                                                                              util::TaskSlot slot) {
      util::CancelCheck check(slot.cancel);
      return util::sort_with_checks(bound(c), bound(c + 1), check, by_id);
    });
    // A merge is one pass over its two chunks.
    for (std::size_t width = 1; whole && width < chunks; width *= 2) {
      whole = util::run_parallel_tasks(
          (chunks + 2 * width - 1) / (2 * width), threads_, cancel_flag_,
          [&](std::size_t m, util::TaskSlot) {
            std::size_t first = m * 2 * width;
            std::inplace_merge(bound(first), bound(std::min(chunks, first + width)),
                               bound(std::min(chunks, first + 2 * width)), by_id);
            return true;
          });
    }
    return whole;
  }

  // The positions in order_ of the k-th part.
  std::pair<std::size_t, std::size_t> part(std::size_t k) const {
    return {k * DECODE_IDS, std::min(order_.size(), (k + 1) * DECODE_IDS)};
  }

  // Fails with the first id of order_[at, end) that got no term.
  ShaclResult<void> all_found(std::size_t at, std::size_t end) const {
    for (std::size_t i = at; i < end; ++i) {
      if (local_[order_[i].slot] == NONE_ID) return std::unexpected(missing(order_[i].id));
    }
    return {};
  }

  // Hands visit(i, term) the terms of order_[at, end), a run of neighbouring ids in one walk;
  // stops at the first visit answering false (its caller knows why).
  template <class Visit>
  ShaclResult<void> read_terms(std::size_t at, std::size_t end, util::CancelCheck& cancel,
                               Visit visit) const {
    while (at < end) {
      std::size_t run = run_end(at, end);
      if (run - at >= WALK_MIN_IDS) {
        if (auto walked = walk(at, run, cancel, visit); !walked) return walked;
      } else {
        for (std::size_t i = at; i < run; ++i) {
          if (cancel.step()) [[unlikely]] return std::unexpected(ShaclError::interrupted());
          auto term = storage_.decode(order_[i].id);
          if (!term) return std::unexpected(ShaclError::storage(std::move(term.error())));
          if (*term && !visit(i, **term)) return std::unexpected(ShaclError::interrupted());
        }
      }
      at = run;
    }
    return {};
  }

  // The end of the run of ids from `at` (before `end`) that one dictionary walk reads.
  std::size_t run_end(std::size_t at, std::size_t end) const {
    core::TermId first = order_[at].id;
    if (!core::is_dictionary_kind(first.kind())) return at + 1;
    std::size_t next = at + 1;
    while (next < end) {
      core::TermId previous = order_[next - 1].id, id = order_[next].id;
      if (id.kind() != first.kind() || id.payload() - previous.payload() > WALK_GAP) break;
      ++next;
    }
    return next;
  }

  // The ids order_[at, end) of one kind, read in one walk. The walk gives rows in key order
  // with the rows a commit scope added after them, so an id out of step is searched for.
  template <class Visit>
  ShaclResult<void> walk(std::size_t at, std::size_t end, util::CancelCheck& cancel,
                         Visit& visit) const {
    core::TermId first = order_[at].id;
    std::size_t next = at;
    bool stopped = false;
    auto walked = storage_.for_each_term(
        first.kind(), first.payload(), order_[end - 1].id.payload() + 1,
        [&](core::TermId id, const rdf::Term& term) -> store::StorageResult<void> {
          if (cancel.step()) [[unlikely]] {
            stopped = true;
            return std::unexpected(store::StorageError::unsupported("stopped"));
          }
          std::size_t i = next < end && order_[next].id == id ? next : find(at, end, id);
          if (i == end) return {};  // a row between the wanted ones
          next = i + 1;
          if (!visit(i, term)) {
            stopped = true;
            return std::unexpected(store::StorageError::unsupported("stopped"));
          }
          return {};
        });
    if (stopped) return std::unexpected(ShaclError::interrupted());
    if (!walked) return std::unexpected(ShaclError::storage(std::move(walked.error())));
    return {};
  }

  // The position of `id` in order_[at, end), or `end`.
  std::size_t find(std::size_t at, std::size_t end, core::TermId id) const {
    auto found = std::lower_bound(order_.begin() + at, order_.begin() + end, id,
                                  [](const Slot& slot, core::TermId v) { return slot.id < v; });
    if (found == order_.begin() + end || found->id != id) return end;
    return static_cast<std::size_t>(found - order_.begin());
  }

  // The terms of a part read on another thread, in the order read.
  struct ReadPart {
    TextArena arena;
    std::vector<std::size_t> at;  // in order_
    std::vector<PreparedTerm> terms;
    std::vector<rdf::Term> triple_terms;  // whole, in the order of their places in `terms`

    void add(std::size_t i, const rdf::Term& term) {
      at.push_back(i);
      terms.push_back(PreparedTerm::of(term, arena));
      if (term.type() == rdf::TermType::Triple) triple_terms.push_back(term);
    }
  };

  // Parts read whole, with no triple term, interned together (TermTable::intern_batch).
  ShaclResult<void> add_parts(std::span<ReadPart> parts) {
    if (parts.empty()) return {};
    std::vector<std::span<PreparedTerm>> terms;
    for (ReadPart& part : parts) terms.emplace_back(part.terms);
    std::vector<LocalTermId> ids;
    auto interned = terms_.intern_batch(terms, 0, threads_, cancel_flag_, ids);
    if (!interned) {
      if (interned.error().kind == EngineError::Kind::Interrupted) {
        return std::unexpected(ShaclError::interrupted());
      }
      return std::unexpected(model_error(interned.error()));
    }
    std::size_t next = 0;
    for (const ReadPart& part : parts) {
      for (std::size_t i : part.at) local_[order_[i].slot] = ids[next++];
    }
    if (already_ + terms_.memory_bytes() > memory_limit_) {
      return std::unexpected(too_large(memory_limit_));
    }
    return {};
  }

  // A part interned term by term.
  ShaclResult<void> add_part(const ReadPart& part) {
    std::size_t triple_term = 0;
    for (std::size_t e = 0; e < part.terms.size(); ++e) {
      std::uint32_t slot = order_[part.at[e]].slot;
      auto added = part.terms[e].type == rdf::TermType::Triple
                       ? add(slot, [&] {
                           return terms_.intern_term(part.triple_terms[triple_term++], 0);
                         })
                       : add(slot, [&] { return terms_.intern_prepared(part.terms[e], 0); });
      if (!added) return added;
    }
    return {};
  }

  ShaclResult<void> add(std::uint32_t slot, const rdf::Term& term) {
    return add(slot, [&] { return terms_.intern_term(term, 0); });
  }

  template <class Intern>
  ShaclResult<void> add(std::uint32_t slot, Intern intern) {
    if (cancel_.step()) [[unlikely]] return std::unexpected(ShaclError::interrupted());
    auto local = intern();
    if (!local) return std::unexpected(model_error(local.error()));
    local_[slot] = *local;
    if ((++added_ & 0xFFFF) == 0 && already_ + terms_.memory_bytes() > memory_limit_) {
      return std::unexpected(too_large(memory_limit_));
    }
    return {};
  }

  static ShaclError missing(core::TermId id) {
    return ShaclError::ill_formed_shapes(id.debug() + " is not in the dictionary");
  }

  // A slot beside its id, so that the sort by id reads no other array.
  struct Slot {
    core::TermId id;
    std::uint32_t slot;
  };

  const store::Storage& storage_;
  const std::vector<core::TermId>& ids_;
  std::vector<Slot> order_;  // by ascending id
  TermTable& terms_;
  std::uint64_t memory_limit_, already_;
  util::CancelFlag* cancel_flag_;
  util::CancelCheck& cancel_;
  std::size_t threads_;
  std::vector<LocalTermId> local_;
  std::size_t added_ = 0;
};

// The triples' slots replaced by model ids, in the model's three orders; nothing once the
// request is cancelled.
std::optional<ModelGraph> model_graph(std::vector<TripleIds> triples,
                                      const std::vector<LocalTermId>& local, std::size_t threads,
                                      util::CancelFlag* cancel) {
  std::size_t n = triples.size(), chunks = util::threads_worth(n, DECODE_IDS, threads);
  bool whole = util::run_parallel_tasks(chunks, threads, cancel, [&](std::size_t c,
                                                                     util::TaskSlot slot) {
    util::CancelCheck check(slot.cancel);
    return util::for_each_checked(c * n / chunks, (c + 1) * n / chunks, check, [&](std::size_t i) {
      TripleIds& t = triples[i];
      t = {local[t.s], local[t.p], local[t.o]};
    });
  });
  if (!whole) return std::nullopt;
  return ModelGraph::from_triples(std::move(triples), threads, cancel);
}

}  // namespace

std::uint64_t default_model_memory_limit() {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return std::uint64_t{8} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) / 2;
}

ShaclResult<std::unique_ptr<EngineModel>> load_graphs(const store::Storage& storage,
                                                      const ValidationGraphs& graphs,
                                                      std::uint64_t memory_limit,
                                                      util::CancelFlag* cancel_flag,
                                                      std::size_t threads) {
  auto model = std::make_unique<EngineModel>();
  model->vocab = EngineVocab::create(model->terms);
  util::CancelCheck cancel(cancel_flag);
  auto data = read_store_triples(storage, graphs.data, memory_limit, 0, cancel);
  if (!data) return std::unexpected(data.error());
  std::uint64_t read_bytes = data->size() * sizeof(StoreTriple) + triple_bytes(data->size());
  auto shapes = read_store_triples(storage, graphs.shapes, memory_limit, read_bytes, cancel);
  if (!shapes) return std::unexpected(shapes.error());
  std::vector<std::vector<StoreTriple>> read;
  read.push_back(std::move(*data));
  read.push_back(std::move(*shapes));
  auto slotted = slot_graphs(std::move(read), threads, cancel_flag);
  if (!slotted) return std::unexpected(slotted.error());
  const std::vector<core::TermId>& ids = slotted->ids;
  std::uint64_t bytes = triple_bytes(slotted->graphs[0].size() + slotted->graphs[1].size());
  if (bytes + slotted->memory_bytes() > memory_limit) {
    return std::unexpected(too_large(memory_limit));
  }
  auto local = SlotDecoder(storage, ids, model->terms, memory_limit,
                           bytes + slotted->memory_bytes(), cancel_flag, cancel, threads)
                   .run();
  if (!local) return std::unexpected(local.error());
  // The reading's scratch, freed by now and most of it the threads', goes back to the system
  // before the orders are sorted; a trim walks the whole heap, so a small copy skips it.
  if (ids.size() >= TRIM_IDS) ::malloc_trim(0);
  for (std::size_t g = 0; g < 2; ++g) {
    auto graph = model_graph(std::move(slotted->graphs[g]), *local, threads, cancel_flag);
    if (!graph) return std::unexpected(ShaclError::interrupted());
    (g == 0 ? model->data_graph : model->shapes_graph) = std::move(*graph);
  }
  return model;
}

ShaclResult<EngineRun> EngineRun::create(const store::Storage& storage,
                                         const ValidationGraphs& graphs, std::uint64_t memory_limit,
                                         EngineRunPhases* phases, util::CancelFlag* cancel) {
  auto start = Clock::now();
  EngineRun run;
  run.graphs_ = graphs;
  run.cancel_ = cancel;
  auto model = load_graphs(storage, graphs, memory_limit, cancel);
  if (!model) return std::unexpected(model.error());
  run.model_ = std::move(*model);
  if (phases) phases->copy = seconds_since(start);
  start = Clock::now();
  auto shapes = compile_engine_shapes(run.model_->shapes_graph, run.model_->terms, run.model_->vocab);
  if (phases) phases->compile = seconds_since(start);
  if (!shapes) {
    const EngineError& error = shapes.error();
    if (error.kind == EngineError::Kind::Unsupported || error.kind == EngineError::Kind::Limit) {
      return std::unexpected(ShaclError::unsupported(error.display()));
    }
    return std::unexpected(ShaclError::ill_formed_shapes(error.display()));
  }
  run.shapes_ = std::move(*shapes);
  return run;
}

ShaclResult<EngineResults> EngineRun::run(std::size_t threads) {
  auto results = validate_engine(model_->data_graph, shapes_, model_->shapes_graph, model_->terms,
                                 model_->vocab, StopRule{}, cancel_, threads);
  if (!results) {
    if (results.error().kind == EngineError::Kind::Interrupted) {
      return std::unexpected(ShaclError::interrupted());
    }
    return std::unexpected(ShaclError::unsupported(results.error().display()));
  }
  return std::move(*results);
}

}  // namespace quarn::shacl::adapted
