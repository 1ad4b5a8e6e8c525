#pragma once
// What a load reads: its RDF format, chosen by name or from the file name, and the file
// opened. Both happen before any store lock is taken, so that a bad argument or a missing
// file fails at once.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/request_error.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"

namespace quarn::engine {

struct LoadSource {
  io::RdfFormat format;
  io::RdfInput input;
  std::string path;  // as given: its file IRI is the document's base
};

// The format of the path's extension; InvalidArgument "cannot infer an RDF format from {path}:
// expected one of {the extensions}, optionally followed by .gz{remedy}" otherwise.
std::expected<io::RdfFormat, RequestError> format_from_extension(std::string_view path,
                                                                 std::string_view remedy);

// The format named by `format_name` (ASCII case-insensitive, nothing trimmed: turtle, ttl,
// ntriples, n-triples, nt, trig, nquads, n-quads, nq, rdfxml, rdf, xml, n3, jsonld, json-ld),
// or without a name the format of the path's extension; InvalidArgument otherwise (the
// message for an extension it cannot place ends ", or pass format=...").
std::expected<io::RdfFormat, RequestError> choose_load_format(
    std::string_view path, std::optional<std::string_view> format_name);

// The file, opened as open_rdf_input opens it; Open with its message ("opening {path}:
// {reason}") and the operating system's error number when it cannot be.
std::expected<LoadSource, RequestError> open_load_source(std::string_view path,
                                                         io::RdfFormat format);

}  // namespace quarn::engine
