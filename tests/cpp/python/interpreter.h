#pragma once
// The tests' embedded interpreter: started once, on the main thread, which then holds the
// interpreter lock; never finalised, as the module's process-wide objects outlive it anyway.
#include <Python.h>

#include <string>

#include "python/py_ref.h"

namespace quarn::python::testing {

inline void ensure_interpreter() {
  if (!Py_IsInitialized()) Py_InitializeEx(0);
}

// The current exception's class name and str(), clearing it; "" and "" when none is set.
struct CaughtError {
  std::string class_name;
  std::string text;
  bool derives_from_exception = false;
};

inline CaughtError take_error() {
  CaughtError caught;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef owned_type = PyRef::steal(type);
  PyRef owned_value = PyRef::steal(value);
  PyRef owned_traceback = PyRef::steal(traceback);
  if (!type) return caught;
  PyRef name = PyRef::steal(PyObject_GetAttrString(type, "__qualname__"));
  PyRef module = PyRef::steal(PyObject_GetAttrString(type, "__module__"));
  PyRef text = PyRef::steal(PyObject_Str(value));
  caught.class_name = std::string(PyUnicode_AsUTF8AndSize(module.get(), nullptr)) + "." +
                      PyUnicode_AsUTF8AndSize(name.get(), nullptr);
  caught.text = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
  caught.derives_from_exception = PyObject_IsSubclass(type, PyExc_Exception) == 1;
  return caught;
}

}  // namespace quarn::python::testing
