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
  }
  util::invariant_failure("unknown error class");
}

}  // namespace

Raised PendingError::raise() const {
  PyObject* cls = class_object(class_);
  if (!message_) {
    PyErr_SetNone(cls);
    return {};
  }
  PyRef text = str_from_utf8(*message_);
  if (!text) return {};
  PyRef exception = PyRef::steal(PyObject_CallFunctionObjArgs(cls, text.get(), nullptr));
  if (exception) PyErr_SetObject(cls, exception.get());
  return {};
}

}  // namespace quarn::python
