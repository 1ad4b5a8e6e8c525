/*
 * Turns the positional tuple and keyword dict of a call into slots ordered like a parameter table,
 * then converts single objects to C++ values. match_arguments fills the slots from the tuple first
 * and the dict second, and looks for missing arguments once both are in. The extract functions
 * check an object's type before converting it: a wrong type gets a TypeError that names the
 * parameter, while an error the interpreter raises during the conversion keeps its class and gains
 * a note. The slots hold borrowed references, so the tuple and the dict must outlive their use.
 */
#include "python/arguments.h"

#include <string>
#include <vector>

#include "python/py_ref.h"
#include "python/text.h"
#include "util/error.h"

namespace quarn::python {
namespace {

Raised raise_type_error(const std::string& message) {
  PyRef text = str_from_utf8(message);
  if (text) PyErr_SetObject(PyExc_TypeError, text.get());
  return {};
}

// The separators depend on the count: two names give 'a' and 'b', three give 'a', 'b', and 'c'
// with a comma before the last.
std::string quoted_list(std::span<const char* const> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() > 2 ? ", " : " ";
    if (i > 0 && i + 1 == names.size()) out += "and ";
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

std::string plural(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Raises the TypeError for required parameters of one kind that received nothing, if any.
PyResult<void> check_required(const char* function, std::span<const Param> params,
                              std::span<PyObject*> out, ParamKind kind) {
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < params.size(); ++i) {
    // A null slot means the argument was left out; an explicit None is a real object and counts as
    // given.
    if (params[i].kind == kind && params[i].required && !out[i]) missing.push_back(params[i].name);
  }
  if (missing.empty()) return {};
  const char* word = kind == ParamKind::KeywordOnly ? "required keyword-only argument"
                                                    : "required positional argument";
  raise_type_error(std::string(function) + "() missing " + plural(missing.size(), word) + ": " +
                   quoted_list(missing));
  return raised();
}

}  // namespace

PyResult<void> match_arguments(const char* function, std::span<const Param> params,
                               PyObject* args, PyObject* kwargs, std::span<PyObject*> out) {
  std::size_t positional = 0;
  std::size_t required_positional = 0;
  for (const Param& param : params) {
    if (param.kind != ParamKind::PositionalOrKeyword) continue;
    // `positional` counts the positional parameters seen so far, so it equals this one's index
    // unless a keyword-only parameter came earlier. Copying tuple item i to out[i] below relies on
    // that order.
    if (&param != &params[positional]) {
      util::invariant_failure("positional parameters must precede keyword-only ones");
    }
    ++positional;
    if (param.required) ++required_positional;
  }

  const auto given = static_cast<std::size_t>(PyTuple_Size(args));
  // Must come before the copy below: it bounds `given`, so that no tuple item lands in a
  // keyword-only slot or past the end of the parameters.
  if (given > positional) {
    // With two positional parameters, one of them required, a call with three arguments reads
    // "takes from 1 to 2 positional arguments but 3 were given".
    std::string takes = positional == required_positional
                            ? std::to_string(positional)
                            : "from " + std::to_string(required_positional) + " to " +
                                  std::to_string(positional);
    raise_type_error(std::string(function) + "() takes " + takes + " positional argument" +
                     (positional == 1 && positional == required_positional ? "" : "s") + " but " +
                     std::to_string(given) + (given == 1 ? " was" : " were") + " given");
    return raised();
  }
  for (std::size_t i = 0; i < given; ++i) {
    out[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
  }

  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        raise_type_error(std::string(function) + "() keywords must be strings");
        return raised();
      }
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(key, &size);
      if (!data) return raised();
      const std::string_view name(data, static_cast<std::size_t>(size));
      std::size_t index = 0;
      while (index < params.size() && name != params[index].name) ++index;
      if (index == params.size()) {
        raise_type_error(std::string(function) + "() got an unexpected keyword argument '" +
                         std::string(name) + "'");
        return raised();
      }
      // For a first parameter `a`, the call f(1, a=2) finds slot 0 already filled from the tuple.
      // The test needs `out` to arrive with all slots null, as the array overload passes it.
      if (out[index]) {
        raise_type_error(std::string(function) + "() got multiple values for argument '" +
                         std::string(name) + "'");
        return raised();
      }
      out[index] = value;
    }
  }

  // A null slot means a missing argument only now that both sources are in. When both kinds lack
  // arguments, the error names the positional ones.
  QUARN_CHECK(check_required(function, params, out, ParamKind::PositionalOrKeyword));
  QUARN_CHECK(check_required(function, params, out, ParamKind::KeywordOnly));
  return {};
}

Raised raise_type_mismatch(PyObject* value, const char* expected) {
  PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!type_name) return {};
  PyRef message = PyRef::steal(PyUnicode_FromFormat("'%U' object is not an instance of '%s'",
                                                    type_name.get(), expected));
  if (message) PyErr_SetObject(PyExc_TypeError, message.get());
  return {};
}

Raised raise_argument_type(PyObject* value, const char* param, const char* expected) {
  PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!type_name) return {};
  PyRef message = PyRef::steal(PyUnicode_FromFormat("argument '%s' must be %s, not %U", param,
                                                    expected, type_name.get()));
  if (message) PyErr_SetObject(PyExc_TypeError, message.get());
  return {};
}

Raised add_argument_note(const char* param) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Fetching takes the exception out of the interpreter, so that the calls below run with no error
  // pending. Normalizing makes `value` an exception instance, on which add_note can be called.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value) {
    PyRef note = PyRef::steal(PyUnicode_FromFormat("while processing '%s'", param));
    PyRef added = note ? PyRef::steal(PyObject_CallMethod(value, "add_note", "O", note.get()))
                       : PyRef();
    // A note that cannot be added must not replace the exception it was meant for.
    if (!added) PyErr_Clear();
  }
  // Takes over the three fetched references, so none of them is released here.
  PyErr_Restore(type, value, traceback);
  return {};
}

namespace {

// The text of a str argument; `expected` names what the parameter takes, for the TypeError.
PyResult<std::string_view> extract_text(PyObject* value, const char* param,
                                        const char* expected) {
  if (!PyUnicode_Check(value)) return std::unexpected(raise_argument_type(value, param, expected));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (!data) return std::unexpected(add_argument_note(param));
  return std::string_view(data, static_cast<std::size_t>(size));
}

}  // namespace

PyResult<std::string_view> extract_str(PyObject* value, const char* param) {
  return extract_text(value, param, "str");
}

PyResult<std::optional<std::string_view>> extract_optional_str(PyObject* value,
                                                               const char* param) {
  if (!value || value == Py_None) return std::optional<std::string_view>();
  QUARN_TRY(std::string_view text, extract_text(value, param, "str or None"));
  return text;
}

PyResult<std::uint16_t> extract_u16(PyObject* value, const char* param) {
  if (!PyIndex_Check(value)) return std::unexpected(raise_argument_type(value, param, "int"));
  // May run the object's own __index__ method, so an arbitrary exception can come out of it; that
  // exception is kept and gets the note.
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) return std::unexpected(add_argument_note(param));
  int overflow = 0;
  long long number = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is also an ordinary result, so only a pending exception tells a failed conversion from the
  // number -1, which the range check below refuses.
  if (number == -1 && PyErr_Occurred()) return std::unexpected(add_argument_note(param));
  // An integer too large for long long, such as 2**70, raises nothing: it sets `overflow` and
  // returns -1. It is reported here like 65536, with its full value taken from `index`.
  if (overflow != 0 || number < 0 || number > 65535) {
    PyRef message = PyRef::steal(
        PyUnicode_FromFormat("argument '%s' must be from 0 to 65535, not %S", param, index.get()));
    if (message) PyErr_SetObject(PyExc_OverflowError, message.get());
    return raised();
  }
  return static_cast<std::uint16_t>(number);
}

PyResult<std::vector<std::string>> extract_str_sequence(PyObject* value, const char* param) {
  // A str passes the sequence check too, and "abc" would otherwise be taken as the three items
  // "a", "b" and "c".
  if (PyUnicode_Check(value) || !PySequence_Check(value)) {
    return std::unexpected(raise_argument_type(value, param, "a sequence of str"));
  }
  PyRef iterator = PyRef::steal(PyObject_GetIter(value));
  if (!iterator) return std::unexpected(add_argument_note(param));
  std::vector<std::string> items;
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    if (!PyUnicode_Check(item.get())) {
      PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(item.get())));
      if (!type_name) return raised();
      PyRef message = PyRef::steal(PyUnicode_FromFormat(
          "argument '%s' must be a sequence of str, not one holding %U", param, type_name.get()));
      if (message) PyErr_SetObject(PyExc_TypeError, message.get());
      return raised();
    }
    QUARN_TRY(std::string_view text, extract_str(item.get(), param));
    // Copies the text, because the view borrows from `item`, whose reference is dropped at the end
    // of each round.
    items.emplace_back(text);
  }
  // PyIter_Next returns null both at the end and on an error, so only a pending exception shows
  // that the iteration broke off early.
  if (PyErr_Occurred()) return std::unexpected(add_argument_note(param));
  return items;
}

}  // namespace quarn::python
