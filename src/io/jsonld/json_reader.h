#pragma once
// A streaming JSON reader: pulls the input in steps of at most 4096 bytes, keeps at most
// `max_pending` unconsumed bytes (a token that does not fit is an input error), tracks the
// exact position of every token, and builds the document without recursion, refusing
// nesting deeper than `max_depth`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "io/byte_source.h"
#include "io/jsonld/json_value.h"
#include "io/parse_error.h"
#include "io/quad_parser.h"

namespace quarn::io::jsonld {

// JSON syntax errors are RdfParseError::JsonLdSyntax with the offending range; read
// failures and the buffer cap are RdfParseError::Io.
std::expected<JsonValue, RdfParseError> read_json(ByteSource& input, std::size_t max_pending = MAX_BUFFER,
                                                  std::size_t max_depth = MAX_NESTING);

// Convenience for whole texts already in memory (manifests, contexts in tests).
std::expected<JsonValue, RdfParseError> parse_json(std::string_view text);

}  // namespace quarn::io::jsonld
