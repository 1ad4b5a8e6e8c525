#pragma once
// LOAD of a local file into one graph of the store, inside the request's commit scope. Only
// files are read: a file IRI names a path as RFC 8089 reads it (file:///data/x.ttl and
// file://localhost/data/x.ttl name /data/x.ttl; any other host is refused), web IRIs are
// refused, and any other IRI is taken whole as a path. Only regular files are opened, so a
// FIFO or a device cannot block the store under its write lock.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/request_error.h"
#include "engine/policy/access_context.h"
#include "engine/write/update_summary.h"
#include "store/storage.h"

namespace quarn::engine {

// Parses the whole file (its base IRI the source, blank-node labels kept as written), then
// inserts every statement into `target` (a named graph IRI, or the default graph) through
// insert_quad_checked. A parse error inserts nothing.
std::expected<void, RequestError> load_into_graph(store::Storage& storage, AccessContext& context,
                                                  const std::string& source,
                                                  const std::optional<std::string>& target,
                                                  UpdateSummary& summary);

// The path a LOAD source names, before percent-decoding; an error for web IRIs and for file
// IRIs naming another host.
std::expected<std::string, RequestError> source_path(std::string_view source);

// Percent-decoding: "%" and two hexadecimal digits become that byte; any other "%" stays.
// Invalid UTF-8 in the result becomes U+FFFD. "+" is not decoded.
std::string file_iri_to_path(std::string_view text);

}  // namespace quarn::engine
