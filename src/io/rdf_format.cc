#include "io/rdf_format.h"

#include "util/utf8.h"

namespace quarn::io {
namespace {

// The file name of a path: its last component once trailing "/" separators and "."
// components are ignored, as [begin, end) of the path; none for "..", "/" or ".".
std::optional<std::pair<std::size_t, std::size_t>> file_name(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0) {
    if (path[end - 1] == '/') {
      --end;
      continue;
    }
    std::size_t begin = path.rfind('/', end - 1);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    std::string_view component = path.substr(begin, end - begin);
    if (component == ".") {
      end = begin;
      continue;
    }
    if (component == "..") return std::nullopt;
    return std::pair{begin, end};
  }
  return std::nullopt;
}

// The position of the dot that starts the extension, or none.
std::optional<std::size_t> extension_dot(std::string_view path, std::size_t& extension_end) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  auto [begin, end] = *name;
  std::size_t dot = path.rfind('.', end - 1);
  if (dot == std::string_view::npos || dot <= begin) return std::nullopt;
  if (!util::is_valid_utf8(path.substr(dot + 1, end - dot - 1))) return std::nullopt;
  extension_end = end;
  return dot;
}

bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::pair<std::string, bool> strip_gzip_suffix(std::string_view path) {
  std::size_t end = 0;
  auto dot = extension_dot(path, end);
  if (dot) {
    std::string_view extension = path.substr(*dot + 1, end - *dot - 1);
    if (equals_ascii_nocase(extension, "gz") || equals_ascii_nocase(extension, "gzip"))
      return {std::string(path.substr(0, *dot)), true};
  }
  return {std::string(path), false};
}

namespace {

// The extensions that name a syntax, in the order messages list them.
struct Extension {
  std::string_view extension;
  RdfFormat format;
};

constexpr Extension EXTENSIONS[] = {
    {"ttl", RdfFormat::Turtle},  {"nt", RdfFormat::NTriples},  {"nq", RdfFormat::NQuads},
    {"trig", RdfFormat::TriG},   {"n3", RdfFormat::N3},        {"rdf", RdfFormat::RdfXml},
    {"rdfs", RdfFormat::RdfXml}, {"owl", RdfFormat::RdfXml},   {"json", RdfFormat::JsonLd},
    {"jsonld", RdfFormat::JsonLd},
};

}  // namespace

std::optional<RdfFormat> format_from_path(std::string_view path) {
  std::string stripped = strip_gzip_suffix(path).first;
  std::size_t end = 0;
  auto dot = extension_dot(stripped, end);
  if (!dot) return std::nullopt;
  std::string_view extension = std::string_view(stripped).substr(*dot + 1, end - *dot - 1);
  for (const Extension& entry : EXTENSIONS)
    if (equals_ascii_nocase(extension, entry.extension)) return entry.format;
  return std::nullopt;
}

std::string_view known_extensions() {
  // Never destroyed: a daemon thread may read it while the interpreter's exit runs the
  // process's static destructors.
  static const std::string& text = *new std::string([] {
    std::string out;
    for (const Extension& entry : EXTENSIONS) {
      if (!out.empty()) out += ' ';
      out += '.';
      out += entry.extension;
    }
    return out;
  }());
  return text;
}

}  // namespace quarn::io
