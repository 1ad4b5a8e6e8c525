// The QuerySolution class: one row of a SELECT answer. Rows are made only by queries, so the
// class cannot be called; a row holds no reference to its store.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "python/arguments.h"
#include "python/class_support.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/once_cell.h"
#include "python/pending_error.h"
#include "python/query_solution.h"
#include "python/term_conversion.h"
#include "python/text.h"
#include "rdf/ntriples.h"
#include "util/debug_string.h"
#include "util/error.h"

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

struct RowData {
  SharedAnswer answer;
  std::size_t index;

  const std::vector<std::string>& variables() const { return *answer->variables; }
  std::size_t size() const { return answer->rows->width(); }
  // The term of slot i; nothing when unbound or past the last slot.
  std::optional<rdf::Term> term(std::size_t i) const {
    return i < size() ? answer->rows->cell(index, i) : std::nullopt;
  }
};

RowData& row(PyObject* self) { return payload<RowData>(self); }

constexpr std::array<Param, 1> term_params{{{"name", ParamKind::PositionalOrKeyword, true}}};

// The position of the first variable of exactly this name, or KeyError "no variable named
// {name}" with the name quoted.
PyResult<std::size_t> position_of(const RowData& data, std::string_view name) {
  const std::vector<std::string>& names = data.variables();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return PendingError(ErrorClass::KeyError, "no variable named " + util::debug_string(name))
      .raise_unexpected();
}

// The Python value of slot i: None when unbound or past the last slot.
PyResult<PyRef> value_at(const RowData& data, std::size_t i) {
  std::optional<rdf::Term> term = data.term(i);
  if (!term) return PyRef::borrow(Py_None);
  return term_to_python(*term);
}

PyObject* query_solution_subscript(PyObject* self, PyObject* key) {
  return object_entry([&]() -> PyResult<PyRef> {
    const RowData& data = row(self);
    if (PyUnicode_Check(key)) {
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(key, &size);
      if (!text) return raised();
      QUARN_TRY(std::size_t position,
                position_of(data, std::string_view(text, static_cast<std::size_t>(size))));
      return value_at(data, position);
    }
    PyRef index = PyRef::steal(PyNumber_Index(key));
    if (!index) return raised();
    // A negative position counts from the end, as a list's does; one before the first slot,
    // as one past the last, is unbound (no int is too large or too small for that).
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (number == -1 && PyErr_Occurred()) return raised();
    const auto size = static_cast<long long>(data.size());
    if (overflow == 0 && number < 0) number += size;
    if (overflow != 0 || number < 0 || number >= size) return PyRef::borrow(Py_None);
    return value_at(data, static_cast<std::size_t>(number));
  });
}

Py_ssize_t query_solution_len(PyObject* self) {
  return static_cast<Py_ssize_t>(row(self).size());
}

PyObject* query_solution_term(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("term", term_params, args, kwargs));
    QUARN_TRY(auto name, extract_str(arguments[0], "name"));
    const RowData& data = row(self);
    QUARN_TRY(std::size_t position, position_of(data, name));
    std::optional<rdf::Term> term = data.term(position);
    if (!term) return PyRef::borrow(Py_None);
    return new_str(rdf::to_ntriples(*term));
  });
}

PyObject* query_solution_to_dict(PyObject* self, PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> {
    const RowData& data = row(self);
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return raised();
    const std::size_t count = std::min(data.size(), data.variables().size());
    for (std::size_t i = 0; i < count; ++i) {
      QUARN_TRY(PyRef value, value_at(data, i));
      PyRef name = str_from_utf8(data.variables()[i]);
      if (!name || PyDict_SetItem(dict.get(), name.get(), value.get()) < 0) return raised();
    }
    return dict;
  });
}

PyObject* query_solution_repr(PyObject* self) {
  return object_entry([&]() -> PyResult<PyRef> {
    const RowData& data = row(self);
    std::string text = "QuerySolution(";
    const std::size_t count = std::min(data.size(), data.variables().size());
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += ", ";
      text += data.variables()[i];
      text += '=';
      std::optional<rdf::Term> term = data.term(i);
      text += term ? rdf::to_ntriples(*term) : "None";
    }
    text += ')';
    return new_str(text);
  });
}

PyObject* query_solution_variables(PyObject* self, void*) {
  return object_entry([&]() -> PyResult<PyRef> { return new_str_list(row(self).variables()); });
}

PyMethodDef query_solution_methods[] = {
    {"term", as_method(&query_solution_term), METH_VARARGS | METH_KEYWORDS, term_doc},
    {"to_dict", &query_solution_to_dict, METH_NOARGS, to_dict_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef query_solution_getset[] = {
    {"variables", &query_solution_variables, nullptr, variables_doc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only the mapping protocol is offered: a row answers row[key] but is not iterable (a
// subscript that answers None past the last slot would make iteration by position endless).
PyType_Slot query_solution_slots[] = {
    {Py_tp_doc, const_cast<char*>(query_solution_doc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<RowData>)},
    {Py_mp_subscript, reinterpret_cast<void*>(&query_solution_subscript)},
    {Py_mp_length, reinterpret_cast<void*>(&query_solution_len)},
    {Py_tp_repr, reinterpret_cast<void*>(&query_solution_repr)},
    {Py_tp_methods, query_solution_methods},
    {Py_tp_getset, query_solution_getset},
    {0, nullptr},
};

PyType_Spec query_solution_spec = {
    "quarndb.QuerySolution", sizeof(Instance<RowData>), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    query_solution_slots};

OnceCell query_solution_cell;

}  // namespace

PyObject* query_solution_class() {
  return query_solution_cell.get_or_init([] { return PyType_FromSpec(&query_solution_spec); });
}

PyResult<PyRef> new_query_solution(SharedAnswer answer, std::size_t index) {
  PyObject* type = query_solution_class();
  if (!type) return raised();
  return new_instance(reinterpret_cast<PyTypeObject*>(type), RowData{std::move(answer), index});
}

}  // namespace quarn::python
