#pragma once
// What one update request (or a load into a graph) changed.
#include <cstdint>

namespace quarn::engine {

struct UpdateSummary {
  std::uint64_t inserted = 0;        // quads an insert found new (INSERT DATA, templates, LOAD)
  std::uint64_t deleted = 0;         // quads a checked delete found and removed
  std::uint64_t graphs_created = 0;  // named graphs registered by CREATE
  std::uint64_t graphs_dropped = 0;  // named graphs removed by DROP

  friend bool operator==(const UpdateSummary&, const UpdateSummary&) = default;
};

}  // namespace quarn::engine
