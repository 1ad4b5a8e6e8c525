// Store.load: one RDF file read into the store. The format is chosen, the graph IRI parsed and
// the file opened with the interpreter lock held; then the lock is released, the store's write
// lock taken, and a producer thread parses the file while this thread inserts its quads. A
// load opens no commit scope: a failure keeps what was stored before it.
#include <array>
#include <string>

#include "engine/database/write_requests.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/entry.h"
#include "python/error_mapping.h"
#include "python/interruption.h"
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

PyResult<bool> extract_bool(PyObject* value, const char* param) {
  if (!value) return false;
  if (!PyBool_Check(value)) {
    return std::unexpected(raise_argument_type(value, param, "bool"));
  }
  return value == Py_True;
}

}  // namespace

PyObject* store_load(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("load", load_params, args, kwargs));
    QUARN_TRY(std::string_view path, extract_str(arguments[0], "path"));
    QUARN_TRY(auto format_name, extract_optional_str(arguments[1], "format"));
    QUARN_TRY(auto graph_iri, extract_optional_str(arguments[2], "graph"));
    QUARN_TRY(bool bulk, extract_bool(arguments[3], "bulk"));

    auto format = engine::choose_load_format(path, format_name);
    if (!format) return engine_error_to_py(format.error()).raise_unexpected();
    std::optional<rdf::Term> graph;
    if (graph_iri) {
      auto iri = parse_iri(*graph_iri);
      if (!iri) return iri.error().raise_unexpected();
      graph = rdf::Term::iri(std::move(*iri));
    }
    auto source = engine::open_load_source(path, *format);
    if (!source) return engine_error_to_py(source.error()).raise_unexpected();

    QUARN_TRY(auto count, interruptible([&](util::CancelFlag* cancel) {
      return engine::run_load(payload<StoreData>(self).database, std::move(*source), graph, bulk,
                              cancel);
    }));
    PyRef result = PyRef::steal(PyLong_FromUnsignedLongLong(count));
    if (!result) return raised();
    return result;
  });
}

}  // namespace quarn::python
