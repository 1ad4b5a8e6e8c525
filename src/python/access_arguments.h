#pragma once
// The `principal` and `policy` arguments of the store's requests: each copied out of its
// Python object, so that the request runs on its own value without the interpreter lock.
#include <Python.h>

#include <optional>

#include "engine/policy/policy.h"
#include "python/py_result.h"

namespace quarn::python {

// The principal of a request that names none.
engine::Principal anonymous_principal();

// Nothing for a left-out (null) or None argument, else a copy of the Principal's value; any
// other object raises TypeError "argument 'principal' must be Principal or None, not {type}".
PyResult<std::optional<engine::Principal>> extract_principal(PyObject* value);

// As extract_principal, for a Policy and the parameter `policy`.
PyResult<std::optional<engine::Policy>> extract_policy(PyObject* value);

}  // namespace quarn::python
