#include "store/storage.h"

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

}  // namespace quarn::store
