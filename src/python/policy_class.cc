// The Policy class: its docstrings, member table and constructor.
#include <array>

#include "python/arguments.h"
#include "python/class_support.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/once_cell.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr char policy_doc[] =
    "Policy()\n--\n\n"
    "What anyone is allowed to see.\n"
    "\n"
    "Rules are added with a fluent API that mirrors the command line's flags:\n"
    "\n"
    "```python\n"
    "policy = (Policy.deny_all()\n"
    "    .allow_graph(\"https://example.org/graphs/public\")\n"
    "    .deny_predicate(\"https://example.org/hr#salary\", except_role=\"hr\")\n"
    "    .label_graph(\"https://example.org/graphs/reviews\", 3))\n"
    "```\n"
    "\n"
    "More specific scopes win. At equal specificity **deny beats allow**, which is why\n"
    "`except_role` exists: \"deny salary to everyone except HR\" is otherwise inexpressible,\n"
    "because an allow rule for HR would never win against the deny.";

constexpr char deny_all_doc[] =
    "deny_all()\n--\n\n"
    "Refuse everything not explicitly granted.";

constexpr char allow_graph_doc[] =
    "allow_graph($self, iri)\n--\n\n"
    "Grant read on one named graph.";

constexpr char deny_predicate_doc[] =
    "deny_predicate($self, iri, *, except_role=None)\n--\n\n"
    "Refuse read on one predicate, optionally exempting a role.";

constexpr char allow_predicate_doc[] =
    "allow_predicate($self, iri)\n--\n\n"
    "Grant read on one predicate.";

constexpr char label_graph_doc[] =
    "label_graph($self, iri, level)\n--\n\n"
    "Classify a graph at a level. A principal reads it only if its clearance dominates.";

constexpr char fail_closed_doc[] =
    "fail_closed($self)\n--\n\n"
    "Raise on refusal instead of filtering silently.\n"
    "\n"
    "Filtering is the default because the filtered answer is the *correct* answer for\n"
    "that principal. Switch to failing when a partial answer would be misread as a\n"
    "complete one — a compliance report, a reconciliation total.";

constexpr std::array<Param, 0> new_params{};

PyObject* policy_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_CHECK(match_arguments("Policy", new_params, args, kwargs));
    PyRef self = PyRef::steal(alloc_instance(type));
    if (!self) return raised();
    return self;
  });
}

PyMethodDef policy_methods[] = {
    {"deny_all",
     as_method(no_arguments<"Policy.deny_all">),
     METH_NOARGS | METH_STATIC, deny_all_doc},
    {"allow_graph", as_method(with_arguments<"Policy.allow_graph">),
     METH_VARARGS | METH_KEYWORDS, allow_graph_doc},
    {"deny_predicate", as_method(with_arguments<"Policy.deny_predicate">),
     METH_VARARGS | METH_KEYWORDS, deny_predicate_doc},
    {"allow_predicate", as_method(with_arguments<"Policy.allow_predicate">),
     METH_VARARGS | METH_KEYWORDS, allow_predicate_doc},
    {"label_graph", as_method(with_arguments<"Policy.label_graph">),
     METH_VARARGS | METH_KEYWORDS, label_graph_doc},
    {"fail_closed",
     as_method(no_arguments<"Policy.fail_closed">),
     METH_NOARGS, fail_closed_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot policy_slots[] = {
    {Py_tp_doc, const_cast<char*>(policy_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&policy_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_plain)},
    {Py_tp_repr, reinterpret_cast<void*>(&not_implemented<"Policy.__repr__", PyObject*,
                                                          PyObject*>)},
    {Py_tp_methods, policy_methods},
    {0, nullptr},
};

PyType_Spec policy_spec = {"quarndb.Policy", 0, 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, policy_slots};

OnceCell policy_cell;

}  // namespace

PyObject* policy_class() {
  return policy_cell.get_or_init([] { return PyType_FromSpec(&policy_spec); });
}

}  // namespace quarn::python
