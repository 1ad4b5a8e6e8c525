/*
 * Loads a local RDF file into one graph in two phases. The source becomes a raw path, is
 * percent-decoded and matched to a format, and only then is the file opened. Parsed quads collect
 * in a buffer, and insertion, which passes each quad with the request's access context, starts
 * once the whole input has parsed. A failure or interruption during insertion returns at once and
 * undoes nothing here.
 */
#include "engine/load/load_into_graph.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/write/checked_writes.h"
#include "engine/write/quad_buffer.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "io/rdf_reader.h"
#include "util/error.h"
#include "util/utf8.h"
#include "util/hex.h"

namespace quarn::engine {
namespace {

bool is_local_host(std::string_view host) {
  if (host.empty()) return true;
  if (host.size() != 9) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    if (std::tolower(static_cast<unsigned char>(host[i])) != "localhost"[i]) return false;
  }
  return true;
}

// An Io error "LOAD <source>: {text}".
RequestError load_failure(std::string_view source, std::string_view text) {
  return RequestError::io("LOAD <" + std::string(source) + ">: " + std::string(text));
}

// Opens the file only when it is a regular file; else the text "opening the file: {reason}"
// (LOAD <...> before it names the file).
std::expected<io::RdfInput, std::string> open_regular_file(const std::string& path) {
  auto failure = [&](std::string_view reason) {
    return std::unexpected("opening the file: " + std::string(reason));
  };
  // c_str() ends at the first NUL, which %00 decodes to, so stat would see a shorter name than the
  // one the format was inferred from.
  if (path.find('\0') != std::string::npos) {
    return failure("file name contained an unexpected NUL byte");
  }
  struct stat info;
  // stat follows symbolic links, so a link to a regular file passes. The test precedes the open
  // because opening a FIFO can itself block.
  if (::stat(path.c_str(), &info) != 0) return failure(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return failure("not a regular file");
  auto input = io::open_rdf_input(path);
  if (!input) return failure(input.error().reason);
  return std::move(*input);
}

}  // namespace

std::string file_iri_to_path(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" stays as written. In "a%20b" the
    // digits 2 and 0 give byte 32, and i moves past them. Decoded bytes are not read again:
    // "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = util::hex_value(text[i + 1]);
      int low = util::hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // Checked only after all escapes are decoded, because one character may span several: "%C3%A9"
  // is two bytes of a single letter.
  if (util::is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t start = pos;
    if (auto cp = util::decode_utf8(bytes, pos)) {
      out.append(bytes, start, pos - start);
    } else {
      util::append_utf8(out, U'\uFFFD');
      ++pos;
    }
  }
  return out;
}

std::expected<std::string, RequestError> source_path(std::string_view source) {
  if (source.starts_with("http://") || source.starts_with("https://")) {
    return std::unexpected(
        load_failure(source, "remote fetch is not enabled; only file: URLs are loadable"));
  }
  if (!source.starts_with("file:")) return std::string(source);
  std::string_view rest = source.substr(5);
  if (!rest.starts_with("//")) return std::string(rest);  // file:/x.ttl: no authority
  rest.remove_prefix(2);
  std::size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  if (!is_local_host(host)) {
    return std::unexpected(load_failure(
        source, "the file IRI names host " + std::string(host) + "; only local files are loadable"));
  }
  return slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
}

std::expected<void, RequestError> load_into_graph(store::Storage& storage, AccessContext& context,
                                                  const std::string& source,
                                                  const std::optional<std::string>& target,
                                                  UpdateSummary& summary) {
  QUARN_TRY(std::string raw_path, source_path(source));
  // Decoding follows the split into host and path, so an escaped slash (%2F) cannot move that
  // boundary.
  std::string path = file_iri_to_path(raw_path);
  std::optional<io::RdfFormat> format = io::format_from_path(path);
  if (!format) {
    return std::unexpected(load_failure(
        source, "cannot infer an RDF format from `" + path + "`: expected one of " +
                    std::string(io::known_extensions()) + ", optionally followed by .gz"));
  }
  auto input = open_regular_file(path);
  if (!input) return std::unexpected(load_failure(source, input.error()));

  // Left empty, this means the default graph. It overwrites the graph of each parsed quad, so
  // graph names in the input are not kept.
  std::optional<rdf::Term> graph;
  if (target) graph = rdf::Term::iri(*target);
  QuadBuffer quads;
  util::CancelCheck cancel(context.cancel);
  {
    io::RdfReader reader(*format, source, /*fresh_blank_nodes=*/false, std::move(*input));
    for (;;) {
      if (cancel.step()) return std::unexpected(RequestError::interrupted());
      auto quad = reader.next_quad();
      if (!quad) {
        quad.error().source = path;  // named as Store.load names the file
        return std::unexpected(RequestError::rdf_parse(std::move(quad.error())));
      }
      if (!*quad) break;
      (*quad)->graph_name = graph;
      quads.push_back(**quad);
    }
  }
  rdf::Quad quad;
  for (QuadBuffer::Reader reader(quads); reader.next(quad);) {
    if (cancel.step()) return std::unexpected(RequestError::interrupted());
    QUARN_TRY(bool added, insert_quad_checked(storage, context, quad));
    if (added) ++summary.inserted;
  }
  return {};
}

}  // namespace quarn::engine
