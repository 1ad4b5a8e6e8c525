/*
 * Default reads for stores with no faster way of their own, both built on quads_for_pattern and
 * ended by the first error.
 */
#include "store/storage.h"

#include "util/error.h"

namespace quarn::store {

StorageResult<void> Storage::quads_for_probes(std::span<const Probe> probes,
                                              GraphSelector graphs, ProbeSink sink) const {
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const Probe& probe = probes[i];
    QuadIter scan = quads_for_pattern(probe.subject, probe.predicate, probe.object, graphs);
    while (std::optional<QuadItem> item = scan->next()) {
      if (!*item) return std::unexpected(std::move(item->error()));
      sink(i, **item);
    }
  }
  return {};
}

StorageResult<void> Storage::read_quads(GraphSelector graphs, QuadRunSink sink) const {
  constexpr std::size_t RUN = 4096;
  std::vector<EncodedQuad> run;
  run.reserve(RUN);
  QuadIter scan = quads_for_pattern(std::nullopt, std::nullopt, std::nullopt, graphs);
  while (std::optional<QuadItem> item = scan->next()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    run.push_back(**item);
    // The buffer is reused after each full run, so the sink's span holds only during its call. Of
    // 5000 quads, 4096 go out here and 904 after the loop; exactly 4096 leave no empty run.
    if (run.size() == RUN) {
      QUARN_CHECK(sink(run));
      run.clear();
    }
  }
  if (run.empty()) return {};
  return sink(run);
}

}  // namespace quarn::store
