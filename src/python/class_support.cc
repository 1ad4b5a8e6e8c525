/*
 * Allocates and frees instances through their type's own slots, and raises the error for unbuilt
 * members.
 */
#include "python/class_support.h"

namespace quarn::python {

PyObject* alloc_instance(PyTypeObject* type) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  return alloc(type, 0);
}

// An instance of a heap type owns a reference to its type, released last because the type is still
// needed to free the memory.
void dealloc_plain(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free(self);
  Py_DECREF(type);
}

Raised raise_not_implemented(const char* member) {
  PyErr_Format(PyExc_NotImplementedError, "%s is not implemented yet", member);
  return {};
}

}  // namespace quarn::python
