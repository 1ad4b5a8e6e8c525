// The Principal class: its docstrings, member table and constructor.
#include <array>

#include "python/arguments.h"
#include "python/class_support.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/once_cell.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr char principal_doc[] =
    "Principal(id=None, *, roles=None, clearance=None)\n--\n\n"
    "Who is asking.\n"
    "\n"
    "```python\n"
    "analyst = Principal(\"https://example.org/people/ada\", roles=[\"hr\"], clearance=3)\n"
    "```";

constexpr char anonymous_doc[] =
    "anonymous()\n--\n\n"
    "An unauthenticated principal: no roles, no clearance.";

constexpr std::array<Param, 3> new_params{{
    {"id"},
    {"roles", ParamKind::KeywordOnly},
    {"clearance", ParamKind::KeywordOnly},
}};

PyObject* principal_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("Principal", new_params, args, kwargs));
    for (PyObject* argument : arguments) {
      if (argument && argument != Py_None) {
        return std::unexpected(raise_not_implemented("a Principal with an id, roles or clearance"));
      }
    }
    PyRef self = PyRef::steal(alloc_instance(type));
    if (!self) return raised();
    return self;
  });
}

PyMethodDef principal_methods[] = {
    {"anonymous", as_method(no_arguments<"Principal.anonymous">), METH_NOARGS | METH_STATIC,
     anonymous_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot principal_slots[] = {
    {Py_tp_doc, const_cast<char*>(principal_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&principal_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_plain)},
    {Py_tp_repr, reinterpret_cast<void*>(&not_implemented<"Principal.__repr__", PyObject*,
                                                          PyObject*>)},
    {Py_tp_methods, principal_methods},
    {0, nullptr},
};

PyType_Spec principal_spec = {"quarndb.Principal", 0, 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, principal_slots};

OnceCell principal_cell;

}  // namespace

PyObject* principal_class() {
  return principal_cell.get_or_init([] { return PyType_FromSpec(&principal_spec); });
}

}  // namespace quarn::python
