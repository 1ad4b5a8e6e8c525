#pragma once
// The named graphs of a store as a caller lists them.
#include <expected>
#include <string>
#include <vector>

#include "engine/error/request_error.h"
#include "store/storage.h"

namespace quarn::engine {

// The N-Triples form of each named graph, in the store's order. An id that names no term is
// left out; a storage error, of the listing or of decoding one graph, is the call's error, so
// that a list that misses a graph never passes for complete.
std::expected<std::vector<std::string>, RequestError> named_graph_names(
    const store::Storage& storage);

}  // namespace quarn::engine
