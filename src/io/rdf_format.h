#pragma once
// The RDF input syntaxes and how a syntax and gzip compression are inferred from a file name.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn::io {

// The input syntaxes, in this order (the numbering is used inside the process only).
enum class RdfFormat { N3, NQuads, NTriples, RdfXml, TriG, Turtle, JsonLd };

// When the path's extension is "gz" or "gzip" (ASCII case-insensitive): the path without that
// extension and its dot, and true; otherwise the path unchanged and false.
std::pair<std::string, bool> strip_gzip_suffix(std::string_view path);

// The syntax named by the path's extension once a gzip extension is stripped; none when the
// extension names no syntax.
std::optional<RdfFormat> format_from_path(std::string_view path);

// The extensions format_from_path reads, for messages: ".ttl .nt .nq .trig .n3 .rdf .rdfs .owl
// .json .jsonld".
std::string_view known_extensions();

}  // namespace quarn::io
