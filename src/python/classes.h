#pragma once
// The module's classes. Each is a heap type named "quarndb.<Class>", created once per process on
// first use and kept for the life of the process. The getters return a borrowed reference, or
// null with the creation's Python error set.
#include <Python.h>

namespace quarn::python {

PyObject* store_class();
PyObject* principal_class();
PyObject* policy_class();
PyObject* query_solution_class();

}  // namespace quarn::python
