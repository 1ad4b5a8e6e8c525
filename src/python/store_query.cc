// Store.query: one SPARQL query, answered as the request's principal may see it. The arguments
// are converted and the principal and policy copied with the interpreter lock held; then the
// interpreter lock is released while the engine answers the query whole under the store's
// read lock; the interpreter lock is taken back, and only then are Python objects built. A
// signal handler that raises while the result list is built (Ctrl-C) stops the building, and
// its exception is raised in place of the list.
#include <array>
#include <string>
#include <variant>
#include <vector>

#include "engine/database/query_request.h"
#include "python/access_arguments.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/entry.h"
#include "python/interruption.h"
#include "python/query_solution.h"
#include "python/store_object.h"
#include "python/text.h"
#include "rdf/ntriples.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr std::array<Param, 4> query_params{{
    {"query", ParamKind::PositionalOrKeyword, true},
    {"principal", ParamKind::KeywordOnly},
    {"policy", ParamKind::KeywordOnly},
    {"base_iri", ParamKind::KeywordOnly},
}};

// Rows built between two runs of the pending signal handlers: a few hundred microseconds.
constexpr std::size_t ROWS_BETWEEN_SIGNAL_CHECKS = 1024;

// Runs the pending signal handlers once every ROWS_BETWEEN_SIGNAL_CHECKS rows of the list being
// built: false, with the handler's exception set, once one raised.
bool signals_allow(std::size_t row) {
  return row % ROWS_BETWEEN_SIGNAL_CHECKS != 0 || PyErr_CheckSignals() == 0;
}

PyResult<PyRef> to_python(engine::QueryAnswer answer) {
  if (auto* boolean = std::get_if<bool>(&answer.value)) {
    return PyRef::borrow(*boolean ? Py_True : Py_False);
  }
  if (auto* triples = std::get_if<engine::QueryAnswer::Triples>(&answer.value)) {
    const engine::AnswerRows& rows = *triples->rows;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    if (!list) return raised();
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!signals_allow(i)) return raised();
      text.clear();
      for (std::size_t column = 0; column < 3; ++column) {
        if (column > 0) text += ' ';
        rdf::write_ntriples(text, *rows.cell(i, column));
      }
      PyRef item = str_from_utf8(text);
      if (!item) return raised();
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
  }
  auto select = std::make_shared<const engine::QueryAnswer::Select>(
      std::move(std::get<engine::QueryAnswer::Select>(answer.value)));
  const std::size_t rows = select->rows->size();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rows)));
  if (!list) return raised();
  for (std::size_t i = 0; i < rows; ++i) {
    if (!signals_allow(i)) return raised();
    QUARN_TRY(PyRef solution, new_query_solution(select, i));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), solution.release());
  }
  return list;
}

}  // namespace

PyObject* store_query(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("query", query_params, args, kwargs));
    QUARN_TRY(std::string_view query, extract_str(arguments[0], "query"));
    QUARN_TRY(auto principal, extract_principal(arguments[1]));
    QUARN_TRY(auto policy, extract_policy(arguments[2]));
    QUARN_TRY(auto base_iri, extract_optional_str(arguments[3], "base_iri"));

    // The query text and base IRI stay borrowed from the argument strings, which the call
    // keeps alive while the interpreter lock is released.
    QUARN_TRY(auto answer, interruptible([&](util::CancelFlag* cancel) {
      return engine::answer_query(payload<StoreData>(self).database, query, base_iri,
                                  principal ? std::move(*principal) : anonymous_principal(),
                                  policy ? std::move(*policy) : engine::Policy{}, cancel);
    }));
    return to_python(std::move(answer));
  });
}

}  // namespace quarn::python
