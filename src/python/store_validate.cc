// Store.validate: a shapes file checked against the store's default graph. The arguments are
// converted with the interpreter lock held; then it is released for the checks, the loading of
// the shapes and the validation under the store's write lock, and taken back to warn about
// graphs an earlier validation left behind and to build the dictionary. A signal handler that
// raises meanwhile (Ctrl-C) stops the validation, and its exception is raised instead.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/database/validate_request.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/entry.h"
#include "python/error_mapping.h"
#include "python/interruption.h"
#include "python/store_object.h"
#include "util/debug_string.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr std::array<Param, 2> validate_params{{
    {"shapes", ParamKind::PositionalOrKeyword, true},
    {"engine", ParamKind::KeywordOnly},
}};

// The engine names Store.validate takes ("vendored" is another name of the adapted engine).
std::expected<void, PendingError> check_engine(std::string_view engine) {
  if (engine == "native" || engine == "adapted" || engine == "vendored") return {};
  return std::unexpected(PendingError(ErrorClass::ValueError,
                                      "unknown engine " + util::debug_string(engine) +
                                          "; expected \"native\" or \"adapted\""));
}

// One UserWarning per graph that an earlier validation left holding quads.
PyResult<void> warn_leftovers(const engine::ValidationAnswer& answer) {
  for (const auto& [graph, count] : answer.leftovers) {
    std::string text = "<" + graph + "> holds " + std::to_string(count) +
                       " quads that an earlier Store.validate left in this store; they are not "
                       "read, and store.update(\"DROP GRAPH <" + graph + ">\") removes them";
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) return raised();
  }
  return {};
}

PyResult<PyRef> outcome_dict(const engine::ValidationOutcome& outcome, PyObject* engine) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return raised();
  PyRef violations = PyRef::steal(PyLong_FromUnsignedLongLong(outcome.violations));
  if (!violations) return raised();
  if (PyDict_SetItemString(dict.get(), "conforms", outcome.conforms ? Py_True : Py_False) < 0 ||
      PyDict_SetItemString(dict.get(), "violations", violations.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "engine", engine) < 0) {
    return raised();
  }
  return dict;
}

}  // namespace

PyObject* store_validate(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("validate", validate_params, args, kwargs));
    QUARN_TRY(std::string_view shapes, extract_str(arguments[0], "shapes"));
    std::string_view engine = "adapted";
    if (arguments[1]) {
      QUARN_TRY(engine, extract_str(arguments[1], "engine"));
    }
    std::string shapes_path(shapes), engine_name(engine);
    QUARN_TRY(auto validated, interruptible(
        [&](util::CancelFlag* cancel) -> std::expected<engine::ValidationAnswer, PendingError> {
      QUARN_CHECK(check_engine(engine_name));
      auto answer = engine::run_validate(payload<StoreData>(self).database, shapes_path,
                                         engine_name, cancel);
      if (!answer) return std::unexpected(engine_error_to_py(answer.error()));
      return std::move(*answer);
    }));
    QUARN_CHECK(warn_leftovers(validated));
    PyRef engine_value = PyRef::steal(
        PyUnicode_FromStringAndSize(engine_name.data(), static_cast<Py_ssize_t>(engine_name.size())));
    if (!engine_value) return raised();
    return outcome_dict(validated.outcome, engine_value.get());
  });
}

}  // namespace quarn::python
