// The module `_quarndb`: its multi-phase definition and its execution step, which fills a new
// module object with the version, the exception classes, the classes and the functions.
#include <Python.h>

#include <absl/synchronization/mutex.h>

#include "engine/database/cache_counters.h"
#include "engine/extensions/new_evaluator.h"
#include "python/arguments.h"
#include "python/classes.h"
#include "python/code_pages.h"
#include "python/entry.h"
#include "python/exceptions.h"
#include "python/exit_check.h"
#include "python/interruption.h"
#include "python/py_ref.h"
#include "util/error.h"
#include "util/exception_state.h"

namespace quarn::python {
namespace {

constexpr char version[] = "0.21.1";

constexpr char has_rocksdb_doc[] =
    "has_rocksdb()\n--\n\n"
    "Whether this build carries persistence.\n"
    "\n"
    "A Python extra selects dependencies and cannot toggle compiled code, so this reports\n"
    "what the wheel actually contains rather than what was requested at install time.";

PyObject* has_rocksdb(PyObject*, PyObject*) { Py_RETURN_TRUE; }

PyMethodDef has_rocksdb_def = {"has_rocksdb", &has_rocksdb, METH_NOARGS, has_rocksdb_doc};

constexpr char geosparql_functions_doc[] =
    "geosparql_functions()\n--\n\n"
    "The geometry function IRIs this build registers.\n"
    "\n"
    "Mostly `geof:`, plus `quarn:transform`, which is here because GeoSPARQL defines no\n"
    "transform function and one in the OGC namespace would claim a sanction it does not have.";

constexpr char cache_counters_doc[] =
    "_cache_counters()\n--\n\n"
    "The persistent stores' cache counters since the process started, for benchmarks: block\n"
    "cache hits and misses, term cache hits and misses, the block cache's capacity and usage,\n"
    "the term cache's capacity (bytes).";

PyObject* cache_counters(PyObject*, PyObject*) {
  engine::CacheCounters c = engine::cache_counters();
  return Py_BuildValue("{s:K,s:K,s:K,s:K,s:n,s:n,s:n}", "block_hits",
                       static_cast<unsigned long long>(c.block_hits), "block_misses",
                       static_cast<unsigned long long>(c.block_misses), "row_hits",
                       static_cast<unsigned long long>(c.row_hits), "row_misses",
                       static_cast<unsigned long long>(c.row_misses), "block_capacity",
                       static_cast<Py_ssize_t>(c.block_capacity), "block_usage",
                       static_cast<Py_ssize_t>(c.block_usage), "row_capacity",
                       static_cast<Py_ssize_t>(c.row_capacity));
}

PyMethodDef cache_counters_def = {"_cache_counters", &cache_counters, METH_NOARGS,
                                  cache_counters_doc};

// A new list of the geometry function IRIs, in ascending byte order.
PyObject* geosparql_functions(PyObject*, PyObject*) {
  std::vector<std::string> iris = engine::geosparql_functions();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(iris.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < iris.size(); ++i) {
    PyObject* text = PyUnicode_FromStringAndSize(iris[i].data(), static_cast<Py_ssize_t>(iris[i].size()));
    if (!text) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), text);  // steals `text`
  }
  return list.release();
}

PyMethodDef geosparql_functions_def = {"geosparql_functions", &geosparql_functions, METH_NOARGS,
                                       geosparql_functions_doc};

// The module's `__all__` list (borrowed), created empty when the module has none yet.
PyResult<PyObject*> all_list(PyObject* module) {
  PyObject* dict = PyModule_GetDict(module);
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  if (!all) {
    PyRef created = PyRef::steal(PyList_New(0));
    if (!created || PyDict_SetItemString(dict, "__all__", created.get()) < 0) return raised();
    return created.get();  // the module's dict keeps it alive
  }
  if (!PyList_Check(all)) return std::unexpected(raise_type_mismatch(all, "list"));
  return all;
}

// Appends `name` to `__all__`, then sets the attribute.
PyResult<void> add(PyObject* module, const char* name, PyObject* value) {
  if (!value) return raised();
  QUARN_TRY(PyObject * all, all_list(module));
  PyRef text = PyRef::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all, text.get()) < 0) return raised();
  if (PyModule_AddObjectRef(module, name, value) < 0) return raised();
  return {};
}

// Adds a built-in function bound to the module, under its own name.
PyResult<void> add_function(PyObject* module, PyMethodDef* def) {
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return raised();
  PyRef function = PyRef::steal(PyCFunction_NewEx(def, module, module_name.get()));
  return add(module, def->ml_name, function.get());
}

PyResult<void> fill_module(PyObject* module) {
  if (!PyModule_Check(module)) return std::unexpected(raise_type_mismatch(module, "module"));
  PyRef version_text = PyRef::steal(PyUnicode_FromString(version));
  QUARN_CHECK(add(module, "__version__", version_text.get()));
  QUARN_CHECK(add(module, "QuarnError", quarn_error_class()));
  QUARN_CHECK(add(module, "SyntaxError", syntax_error_class()));
  QUARN_CHECK(add(module, "PolicyError", policy_error_class()));
  QUARN_CHECK(add(module, "Store", store_class()));
  QUARN_CHECK(add(module, "Principal", principal_class()));
  QUARN_CHECK(add(module, "Policy", policy_class()));
  QUARN_CHECK(add(module, "QuerySolution", query_solution_class()));
  QUARN_CHECK(add_function(module, &has_rocksdb_def));
  QUARN_CHECK(add_function(module, &geosparql_functions_def));
  // Not in __all__: a benchmark hook, not part of the API.
  PyRef counters = PyRef::steal(PyCFunction_NewEx(&cache_counters_def, module, nullptr));
  if (!counters || PyModule_AddObjectRef(module, "_cache_counters", counters.get()) < 0) {
    return raised();
  }
  // The importing thread (the main one, as a rule) takes its thread-local storage of every
  // library now, while memory is there, so that no request of its meets that allocation.
  if (!util::take_thread_storage()) {
    PyErr_NoMemory();
    return raised();
  }
  if (!remember_main_thread()) return raised();
  if (!register_exit_check()) return raised();
  // Abseil's runtime check of lock order (on where Abseil is built without NDEBUG) takes one
  // process-wide spin lock inside every lock taken: besides the cost, a child made by fork()
  // while another thread held it would wait for it forever at its first lock. The extension's
  // lock order is checked at build time instead (clang's thread-safety analysis).
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  // The evaluator configuration that every query copies registers several hundred functions
  // when it is first built; building it here, at import, keeps that out of the first query.
  engine::new_evaluator();
  map_module_code();
  return {};
}

int module_exec(PyObject* module) {
  return status_entry([&] { return fill_module(module); });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_quarndb", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace quarn::python

PyMODINIT_FUNC PyInit__quarndb(void) { return PyModuleDef_Init(&quarn::python::module_def); }
