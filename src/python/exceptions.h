#pragma once
// The module's exception classes, each created once per process: QuarnError (base Exception),
// SyntaxError and PolicyError (base QuarnError), and the panic exception (base BaseException)
// that ends a call whose work met a broken internal invariant.
#include <Python.h>

namespace quarn::python {

// Borrowed references, valid for the life of the process. The interpreter refusing to create
// one of the three module classes is an internal invariant failure.
PyObject* quarn_error_class();
PyObject* syntax_error_class();
PyObject* policy_error_class();

// Sets the panic exception with `message` as the current exception.
void raise_panic(const char* message) noexcept;

}  // namespace quarn::python
