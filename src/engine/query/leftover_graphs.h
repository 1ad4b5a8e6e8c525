#pragma once
// Quads that an earlier validation left behind in its shapes graphs.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "engine/error/request_error.h"
#include "store/storage.h"

namespace quarn::engine {

// For "urn:quarn:shapes" then "urn:quarn:python:shapes": the graph's IRI and its number of
// quads (scan errors counted as quads), read directly from the storage without any policy;
// graphs unknown to the dictionary or empty are left out.
std::expected<std::vector<std::pair<std::string, std::uint64_t>>, RequestError>
leftover_validation_graphs(const store::Storage& storage);

}  // namespace quarn::engine
