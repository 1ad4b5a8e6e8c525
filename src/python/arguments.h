#pragma once
// Argument handling for the module's functions and methods (called with a positional tuple and a
// keyword dict): matching a call against a signature, and converting arguments to C++ values.
// A failed conversion raises the conversion's own exception and attaches the note
// "while processing '<parameter>'".
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python/py_result.h"

namespace quarn::python {

enum class ParamKind { PositionalOrKeyword, KeywordOnly };

struct Param {
  const char* name;
  ParamKind kind = ParamKind::PositionalOrKeyword;
  bool required = false;
};

// Matches `args` (a tuple) and `kwargs` (a dict, or null) against the parameters of `function`,
// positional-or-keyword ones first. out[i] receives the argument for params[i] (borrowed), or
// null when the caller left it out. Surplus, missing, repeated and unknown arguments raise
// TypeError.
PyResult<void> match_arguments(const char* function, std::span<const Param> params,
                               PyObject* args, PyObject* kwargs, std::span<PyObject*> out);

template <std::size_t N>
PyResult<std::array<PyObject*, N>> match_arguments(const char* function,
                                                   const std::array<Param, N>& params,
                                                   PyObject* args, PyObject* kwargs) {
  std::array<PyObject*, N> out{};
  if (!match_arguments(function, params, args, kwargs, out)) return raised();
  return out;
}

// Raises TypeError "'<type of value>' object is not an instance of '<expected>'" (for objects
// that are not arguments).
Raised raise_type_mismatch(PyObject* value, const char* expected);

// Raises TypeError "argument '<param>' must be <expected>, not <type of value>".
Raised raise_argument_type(PyObject* value, const char* param, const char* expected);

// Adds the note "while processing '<param>'" to the current exception (one that the
// interpreter raised while converting the argument, such as UnicodeEncodeError).
Raised add_argument_note(const char* param);

// The text of a `str` argument as UTF-8, borrowed from the object (valid while it lives).
// Another type raises TypeError "argument '<param>' must be str, not <type>"; a str that is
// not valid UTF-8 (a lone surrogate) raises the interpreter's UnicodeEncodeError with the note.
PyResult<std::string_view> extract_str(PyObject* value, const char* param);

// As extract_str, where None or a left-out argument (null) gives no text ("must be str or
// None" for another type).
PyResult<std::optional<std::string_view>> extract_optional_str(PyObject* value,
                                                               const char* param);

// An integer argument through the index protocol, in 0..65535: TypeError "argument '<param>'
// must be int, not <type>" for a non-integer (a float included), OverflowError "argument
// '<param>' must be from 0 to 65535, not <value>" outside the range.
PyResult<std::uint16_t> extract_u16(PyObject* value, const char* param);

// A sequence of `str` (a list or a tuple, say), item by item. A `str` itself is refused, as
// is an object that is not a sequence (a set, a dict, an iterator), and a sequence holding
// anything but str: TypeError "argument '<param>' must be a sequence of str, not ...".
PyResult<std::vector<std::string>> extract_str_sequence(PyObject* value, const char* param);

}  // namespace quarn::python
