#include "python/pending_error.h"

#include "python/exceptions.h"
#include "python/text.h"
#include "util/error.h"

namespace quarn::python {
namespace {

PyObject* class_object(ErrorClass error_class) {
  switch (error_class) {
    case ErrorClass::QuarnError: return quarn_error_class();
    case ErrorClass::SyntaxError: return syntax_error_class();
    case ErrorClass::PolicyError: return policy_error_class();
    case ErrorClass::ValueError: return PyExc_ValueError;
    case ErrorClass::TypeError: return PyExc_TypeError;
    case ErrorClass::KeyError: return PyExc_KeyError;
    case ErrorClass::OSError: return PyExc_OSError;
    case ErrorClass::OverflowError: return PyExc_OverflowError;
    case ErrorClass::NotImplementedError: return PyExc_NotImplementedError;
    case ErrorClass::MemoryError: return PyExc_MemoryError;
  }
  util::invariant_failure("unknown error class");
}

// The OSError subclass that Python raises for an error number: OSError's constructor picks
// it from (errno, text). A new reference, or null with an exception set.
PyObject* os_error_class(int error_number) {
  PyRef probe = PyRef::steal(PyObject_CallFunction(PyExc_OSError, "is", error_number, ""));
  if (!probe) return nullptr;
  PyObject* cls = reinterpret_cast<PyObject*>(Py_TYPE(probe.get()));
  Py_INCREF(cls);
  return cls;
}

}  // namespace

Raised PendingError::raise() const {
  PyRef owned;
  PyObject* cls = class_object(class_);
  if (error_number_ != 0) {
    owned = PyRef::steal(os_error_class(error_number_));
    if (!owned) return {};
    cls = owned.get();
  }
  if (!message_) {
    PyErr_SetNone(cls);
    return {};
  }
  PyRef text = str_from_utf8(*message_);
  if (!text) return {};
  // The text as the single argument keeps it the exception's whole message; errno is set
  // after, since given to the constructor it would be printed in front of the text.
  PyRef exception = PyRef::steal(PyObject_CallFunctionObjArgs(cls, text.get(), nullptr));
  if (!exception) return {};
  if (error_number_ != 0) {
    PyRef number = PyRef::steal(PyLong_FromLong(error_number_));
    if (!number || PyObject_SetAttrString(exception.get(), "errno", number.get()) < 0) return {};
  }
  PyErr_SetObject(cls, exception.get());
  return {};
}

}  // namespace quarn::python
