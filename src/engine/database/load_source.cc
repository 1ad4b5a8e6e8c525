/*
 * Settles what a load reads in two steps: first the format, then the opened file. An explicit
 * format name decides alone; without one the path's extension does. The chosen format is passed to
 * the opening step, which stores it beside the input without comparing it with the content.
 * Failures come back as RequestError values.
 */
#include "engine/database/load_source.h"

#include <string>

#include "util/debug_string.h"

namespace quarn::engine {
namespace {

struct FormatName {
  std::string_view name;
  io::RdfFormat format;
};

// Names must be lower case here, since the lookup compares them with a lowered copy of the
// caller's name.
constexpr FormatName FORMAT_NAMES[] = {
    {"turtle", io::RdfFormat::Turtle},    {"ttl", io::RdfFormat::Turtle},
    {"ntriples", io::RdfFormat::NTriples}, {"n-triples", io::RdfFormat::NTriples},
    {"nt", io::RdfFormat::NTriples},      {"trig", io::RdfFormat::TriG},
    {"nquads", io::RdfFormat::NQuads},    {"n-quads", io::RdfFormat::NQuads},
    {"nq", io::RdfFormat::NQuads},        {"rdfxml", io::RdfFormat::RdfXml},
    {"rdf", io::RdfFormat::RdfXml},       {"xml", io::RdfFormat::RdfXml},
    {"n3", io::RdfFormat::N3},            {"jsonld", io::RdfFormat::JsonLd},
    {"json-ld", io::RdfFormat::JsonLd},
};

}  // namespace

std::expected<io::RdfFormat, RequestError> format_from_extension(std::string_view path,
                                                                 std::string_view remedy) {
  if (auto format = io::format_from_path(path)) return *format;
  return std::unexpected(RequestError::invalid_argument(
      "cannot infer an RDF format from " + std::string(path) + ": expected one of " +
      std::string(io::known_extensions()) + ", optionally followed by .gz" +
      std::string(remedy)));
}

std::expected<io::RdfFormat, RequestError> choose_load_format(
    std::string_view path, std::optional<std::string_view> name) {
  // A given name is final: an unknown one fails even when the path has a known extension.
  if (!name) return format_from_extension(path, ", or pass format=...");
  std::string lower(*name);
  // Only A to Z change, whatever the locale: "N-Triples" becomes "n-triples" and matches, while "
  // ttl" keeps its space and fails.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const FormatName& entry : FORMAT_NAMES) {
    if (entry.name == lower) return entry.format;
  }
  return std::unexpected(RequestError::invalid_argument(
      "unknown RDF format " + util::debug_string(lower) +
      "; expected turtle, ntriples, trig, nquads, rdfxml, n3 or jsonld"));
}

std::expected<LoadSource, RequestError> open_load_source(std::string_view path,
                                                         io::RdfFormat format) {
  auto input = io::open_rdf_input(path);
  if (!input) {
    return std::unexpected(
        RequestError::open(std::move(input.error().message), input.error().error_number));
  }
  // The path is copied because the caller's view may not outlive the returned source.
  return LoadSource{format, std::move(*input), std::string(path)};
}

}  // namespace quarn::engine
