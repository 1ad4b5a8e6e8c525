#pragma once
// EngineRun: the adapted engine's run against a store. Creating it copies the data graph and
// the shapes graph out of the store into the engine's own model and compiles the shapes;
// after that the store is not read again. A run given a cancel flag stops, in the copy or in
// the validation, with an Interrupted error once the flag is set.
#include <cstdint>
#include <vector>

#include "shacl/adapted/model.h"
#include "shacl/adapted/shapes.h"
#include "shacl/adapted/validate.h"
#include "shacl/adapted/model_vocab.h"
#include "shacl/common/shacl_error.h"
#include "shacl/common/validation_graphs.h"
#include "store/storage.h"
#include "util/cancel_flag.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::adapted {

struct EngineModel {
  ModelGraph data_graph;
  TermTable terms;
  EngineVocab vocab;
  ModelGraph shapes_graph;
};

// Where the time of a run went, in seconds.
struct EngineRunPhases {
  double copy = 0;
  double compile = 0;
};

class EngineRun {
 public:
  // `memory_limit`: bytes the model may take; the copy fails cleanly beyond it.
  static ShaclResult<EngineRun> create(const store::Storage& storage, const ValidationGraphs& graphs,
                                       std::uint64_t memory_limit, EngineRunPhases* phases = nullptr,
                                       util::CancelFlag* cancel = nullptr);

  // Validates once, on up to `threads` threads (validate_engine); node expressions may add the
  // terms they compute to the model.
  ShaclResult<EngineResults> run(std::size_t threads = util::usable_cpus());

  const EngineModel& model() const { return *model_; }
  const EngineShapes& shapes() const { return shapes_; }

 private:
  EngineRun() = default;
  ValidationGraphs graphs_;
  util::CancelFlag* cancel_ = nullptr;
  std::unique_ptr<EngineModel> model_;  // the vocabulary and graphs stay put when the run moves
  EngineShapes shapes_;
};

// Reads both graphs into a model, on up to `threads` threads (the same model on any number);
// a term the store's dictionary does not hold fails.
ShaclResult<std::unique_ptr<EngineModel>> load_graphs(const store::Storage& storage,
                                                      const ValidationGraphs& graphs,
                                                      std::uint64_t memory_limit,
                                                      util::CancelFlag* cancel = nullptr,
                                                      std::size_t threads = util::usable_cpus());

// Half of the machine's physical memory: the default ceiling of a model.
std::uint64_t default_model_memory_limit();

}  // namespace quarn::shacl::adapted
