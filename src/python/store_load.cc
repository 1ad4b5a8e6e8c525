// Store.load: one RDF file read into the store. The format is chosen, the graph IRI parsed and
// the file opened with the interpreter lock held; then the lock is released, the store's write
// lock taken, and a producer thread parses the file while this thread inserts its quads. A
// load opens no commit scope: a failure keeps what was stored before it.
#include <array>
#include <string>

#include "engine/load/load_file.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/entry.h"
#include "python/gil.h"
#include "python/store_object.h"
#include "python/term_conversion.h"
#include "python/text.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr std::array<Param, 4> load_params{{
    {"path", ParamKind::PositionalOrKeyword, true},
    {"format", ParamKind::KeywordOnly},
    {"graph", ParamKind::KeywordOnly},
    {"bulk", ParamKind::KeywordOnly},
}};

struct FormatName {
  std::string_view name;
  io::RdfFormat format;
};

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

// The format of a name (ASCII case-insensitive, nothing trimmed), or the format of the path.
std::expected<io::RdfFormat, PendingError> choose_format(std::optional<std::string_view> name,
                                                         std::string_view path) {
  if (!name) {
    if (auto format = io::format_from_path(path)) return *format;
    return std::unexpected(PendingError(
        ErrorClass::ValueError,
        "cannot infer an RDF format from " + std::string(path) +
            "; expected .ttl .nt .trig .nq .rdf .n3 .jsonld, optionally with .gz, or pass format=..."));
  }
  std::string lower(*name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const FormatName& entry : FORMAT_NAMES) {
    if (entry.name == lower) return entry.format;
  }
  return std::unexpected(PendingError(
      ErrorClass::ValueError, "unknown RDF format " + debug_string(lower) +
                                  "; expected turtle, ntriples, trig, nquads, rdfxml, n3 or jsonld"));
}

PyResult<bool> extract_bool(PyObject* value, const char* param) {
  if (!value) return false;
  if (!PyBool_Check(value)) {
    raise_type_mismatch(value, "bool");
    return std::unexpected(add_argument_note(param));
  }
  return value == Py_True;
}

// Inserts the file's quads under the write lock. Touches no Python object.
std::expected<std::uint64_t, PendingError> load_into_store(SharedStorage& shared,
                                                           io::RdfFormat format,
                                                           io::RdfInput input,
                                                           const std::optional<rdf::Term>& graph,
                                                           bool bulk) {
  return shared.with_write(
      [&](store::Storage& storage) -> std::expected<std::uint64_t, PendingError> {
        auto count = engine::load_file(storage, format, std::move(input), graph, bulk);
        if (!count) return std::unexpected(engine_error_to_py(count.error()));
        return *count;
      });
}

}  // namespace

PyObject* store_load(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("load", load_params, args, kwargs));
    QUARN_TRY(std::string_view path, extract_str(arguments[0], "path"));
    QUARN_TRY(auto format_name, extract_optional_str(arguments[1], "format"));
    QUARN_TRY(auto graph_iri, extract_optional_str(arguments[2], "graph"));
    QUARN_TRY(bool bulk, extract_bool(arguments[3], "bulk"));

    auto format = choose_format(format_name, path);
    if (!format) return format.error().raise_unexpected();
    std::optional<rdf::Term> graph;
    if (graph_iri) {
      auto iri = parse_iri(*graph_iri);
      if (!iri) return iri.error().raise_unexpected();
      graph = rdf::Term::iri(std::move(*iri));
    }
    auto input = io::open_rdf_input(path);
    if (!input) {
      // The path, then the text of the engine's i/o error, which names the path again.
      return PendingError(ErrorClass::OSError, "opening " + std::string(path) +
                                                   ": io error: " + input.error().message)
          .raise_unexpected();
    }

    std::expected<std::uint64_t, PendingError> count = [&] {
      ReleasedGil released;
      return load_into_store(payload<StoreData>(self).storage, *format, std::move(*input), graph,
                             bulk);
    }();
    if (!count) return count.error().raise_unexpected();
    PyRef result = PyRef::steal(PyLong_FromUnsignedLongLong(*count));
    if (!result) return raised();
    return result;
  });
}

}  // namespace quarn::python
