// The QuerySolution class: its docstrings and member table. Rows are made only by queries, so the
// class cannot be called.
#include "python/class_support.h"
#include "python/classes.h"
#include "python/once_cell.h"

namespace quarn::python {
namespace {

constexpr char query_solution_doc[] = "One row of a SELECT result.";

constexpr char variables_doc[] = "The variable names, in projection order.";

constexpr char term_doc[] =
    "term($self, name)\n--\n\n"
    "The raw N-Triples form of one binding, when the Python conversion would lose\n"
    "something that matters — a language tag, an unusual datatype, a blank node label.";

constexpr char to_dict_doc[] =
    "to_dict($self)\n--\n\n"
    "As a plain dict.";

PyMethodDef query_solution_methods[] = {
    {"term", as_method(with_arguments<"QuerySolution.term">), METH_VARARGS | METH_KEYWORDS,
     term_doc},
    {"to_dict", as_method(no_arguments<"QuerySolution.to_dict">), METH_NOARGS, to_dict_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef query_solution_getset[] = {
    {"variables", &not_implemented<"QuerySolution.variables", PyObject*, PyObject*, void*>,
     nullptr, variables_doc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only the mapping protocol is offered: a row answers row[key] but is not iterable.
PyType_Slot query_solution_slots[] = {
    {Py_tp_doc, const_cast<char*>(query_solution_doc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_plain)},
    {Py_mp_subscript, reinterpret_cast<void*>(&not_implemented<"QuerySolution.__getitem__",
                                                               PyObject*, PyObject*, PyObject*>)},
    {Py_mp_length, reinterpret_cast<void*>(&not_implemented<"QuerySolution.__len__", Py_ssize_t,
                                                            PyObject*>)},
    {Py_tp_repr, reinterpret_cast<void*>(&not_implemented<"QuerySolution.__repr__", PyObject*,
                                                          PyObject*>)},
    {Py_tp_methods, query_solution_methods},
    {Py_tp_getset, query_solution_getset},
    {0, nullptr},
};

PyType_Spec query_solution_spec = {
    "quarndb.QuerySolution", 0, 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    query_solution_slots};

OnceCell query_solution_cell;

}  // namespace

PyObject* query_solution_class() {
  return query_solution_cell.get_or_init([] { return PyType_FromSpec(&query_solution_spec); });
}

}  // namespace quarn::python
