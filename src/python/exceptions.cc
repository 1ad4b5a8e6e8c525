/*
 * Creates the module's exception classes on first request, keeps each in its own cell, and raises
 * the panic exception. The syntax and policy errors derive from QuarnError, so a handler for that
 * class catches them too, while the panic class stands apart.
 */
#include "python/exceptions.h"

#include "python/once_cell.h"
#include "python/text.h"
#include "util/error.h"

namespace quarn::python {
namespace {

OnceCell quarn_error_cell;
OnceCell syntax_error_cell;
OnceCell policy_error_cell;
OnceCell panic_cell;

PyObject* exception_class(OnceCell& cell, const char* qualified_name, PyObject* base) {
  PyObject* cls =
      cell.get_or_init([&] { return PyErr_NewException(qualified_name, base, nullptr); });
  // The pending Python error is dropped because the invariant failure reports the problem in its
  // place.
  if (!cls) {
    PyErr_Clear();
    util::invariant_failure("Failed to initialize new exception type.");
  }
  return cls;
}

}  // namespace

PyObject* quarn_error_class() {
  return exception_class(quarn_error_cell, "quarndb.QuarnError", PyExc_Exception);
}

PyObject* syntax_error_class() {
  // Asking for the base class here creates it if need be, so callers can request the classes in
  // any order.
  return exception_class(syntax_error_cell, "quarndb.SyntaxError", quarn_error_class());
}

PyObject* policy_error_class() {
  return exception_class(policy_error_cell, "quarndb.PolicyError", quarn_error_class());
}

// Does not go through exception_class, whose own failure is an invariant failure and would need a
// panic to report it.
void raise_panic(const char* message) noexcept {
  PyObject* cls = panic_cell.get_or_init([] {
    return PyErr_NewExceptionWithDoc(
        "quarndb.PanicException",
        "A call stopped because an internal invariant of the store was broken.\n\n"
        "It derives from BaseException, not Exception: it reports a fault in quarndb itself, "
        "not in the caller's input.",
        PyExc_BaseException, nullptr);
  });
  // Should even the panic class be refused, report the failure through a built-in class.
  if (!cls) {
    PyErr_Clear();
    cls = PyExc_SystemError;
  }
  PyRef text = str_from_utf8(message);
  if (text) PyErr_SetObject(cls, text.get());
}

}  // namespace quarn::python
