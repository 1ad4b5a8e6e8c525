#pragma once
// Helpers of the update and load tests: running a request, and complete dumps of a store to
// compare before and after.
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/request_error.h"
#include "engine/policy/policy.h"
#include "engine/write/update_summary.h"
#include "store/storage.h"

namespace quarn::engine {

inline void PrintTo(const UpdateSummary& s, std::ostream* out) {
  *out << "{" << s.inserted << ", " << s.deleted << ", " << s.graphs_created << ", "
       << s.graphs_dropped << "}";
}

}  // namespace quarn::engine

namespace quarn::engine::testing {

// Every quad as an N-Quads line, then "graph <g>" for each registered named graph, then the
// quad count; sorted where order is the store's own.
std::vector<std::string> dump(const store::Storage& storage);

// One update request (PREFIXES put before it) under `policy` for `principal`.
std::expected<UpdateSummary, RequestError> run_update(store::Storage& storage,
                                                      std::string_view update,
                                                      const Policy& policy = {},
                                                      const Principal& principal = {});

UpdateSummary counts(std::uint64_t inserted, std::uint64_t deleted, std::uint64_t created = 0,
                     std::uint64_t dropped = 0);

}  // namespace quarn::engine::testing
