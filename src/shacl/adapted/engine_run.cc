#include "shacl/adapted/engine_run.h"

#include <unistd.h>

#include <chrono>

#include <absl/container/flat_hash_map.h>

namespace quarn::shacl::adapted {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

ShaclError model_error(const EngineError& error) { return ShaclError::unsupported(error.display()); }

// The store's terms as model ids, each decoded once.
struct TermCache {
  const store::Storage& storage;
  TermTable& terms;
  absl::flat_hash_map<std::uint64_t, LocalTermId> ids;

  ShaclResult<LocalTermId> map(core::TermId id) {
    if (auto found = ids.find(id.raw()); found != ids.end()) return found->second;
    auto decoded = storage.decode(id);
    if (!decoded) return std::unexpected(ShaclError::storage(std::move(decoded.error())));
    if (!*decoded) return std::unexpected(ShaclError::ill_formed_shapes(id.debug() + " is not in the dictionary"));
    auto local = terms.intern_term(**decoded, 0);
    if (!local) return std::unexpected(model_error(local.error()));
    ids.emplace(id.raw(), *local);
    return *local;
  }
};

// Every quad of one graph, as model triples.
ShaclResult<ModelGraph> load_graph(const store::Storage& storage, store::GraphSelector graph,
                                   TermCache& cache, std::uint64_t memory_limit,
                                   std::uint64_t already, util::CancelCheck& cancel) {
  std::vector<TripleIds> triples;
  auto scan = storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt, graph);
  while (auto item = scan->next()) {
    if (!*item) return std::unexpected(ShaclError::storage(std::move(item->error())));
    if (cancel.step()) [[unlikely]] return std::unexpected(ShaclError::interrupted());
    auto s = cache.map((*item)->subject);
    if (!s) return std::unexpected(s.error());
    auto p = cache.map((*item)->predicate);
    if (!p) return std::unexpected(p.error());
    auto o = cache.map((*item)->object);
    if (!o) return std::unexpected(o.error());
    triples.push_back({*s, *p, *o});
    if ((triples.size() & 0xFFFF) == 0) {
      // Each triple is kept three times, once per order, and the term cache grows with it.
      std::uint64_t bytes = already + triples.size() * 4 * sizeof(TripleIds) +
                            cache.terms.memory_bytes() + cache.ids.size() * 16;
      if (bytes > memory_limit) {
        return std::unexpected(ShaclError::unsupported(
            "the graphs to validate need more than " + std::to_string(memory_limit >> 20) +
            " MiB in the adapted engine's model; validate with engine=\"native\" instead"));
      }
    }
  }
  return ModelGraph::from_triples(std::move(triples));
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
                                                      util::CancelFlag* cancel_flag) {
  auto model = std::make_unique<EngineModel>();
  model->vocab = EngineVocab::create(model->terms);
  TermCache cache{storage, model->terms, {}};
  util::CancelCheck cancel(cancel_flag);
  auto data = load_graph(storage, graphs.data, cache, memory_limit, 0, cancel);
  if (!data) return std::unexpected(data.error());
  model->data_graph = std::move(*data);
  auto shapes = load_graph(storage, graphs.shapes, cache, memory_limit,
                           model->data_graph.memory_bytes(), cancel);
  if (!shapes) return std::unexpected(shapes.error());
  model->shapes_graph = std::move(*shapes);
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

ShaclResult<EngineResults> EngineRun::run() {
  auto results = validate_engine(model_->data_graph, shapes_, model_->shapes_graph, model_->terms,
                                 model_->vocab, StopRule{}, cancel_);
  if (!results) {
    if (results.error().kind == EngineError::Kind::Interrupted) {
      return std::unexpected(ShaclError::interrupted());
    }
    return std::unexpected(ShaclError::unsupported(results.error().display()));
  }
  return std::move(*results);
}

}  // namespace quarn::shacl::adapted
