/*
 * Answers a batch of probes with one scan per probe, in batch order, for datasets without a faster
 * way.
 */
#include "sparql/dataset.h"

namespace quarn::sparql {

std::expected<void, DatasetError> Dataset::quads_for_probes(std::span<const Probe> probes,
                                                            GraphSelector graph,
                                                            ProbeSink sink) {
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const Probe& probe = probes[i];
    std::unique_ptr<QuadIterator> scan =
        quads_for_pattern(probe.subject, probe.predicate, probe.object, graph);
    while (std::optional<QuadItem> item = scan->next()) {
      bool failed = !*item;
      sink(i, std::move(*item));
      // The sink has already received the error; it ends this probe alone, and the next one still
      // runs.
      if (failed) break;
    }
  }
  return {};
}

}  // namespace quarn::sparql
