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

// Raises TypeError "'<type of value>' object is not an instance of '<expected>'".
Raised raise_type_mismatch(PyObject* value, const char* expected);

// Adds the note "while processing '<param>'" to the current exception.
Raised add_argument_note(const char* param);

// The text of a `str` argument as UTF-8, borrowed from the object (valid while it lives).
PyResult<std::string_view> extract_str(PyObject* value, const char* param);

// As extract_str, where None or a left-out argument (null) gives no text.
PyResult<std::optional<std::string_view>> extract_optional_str(PyObject* value,
                                                               const char* param);

// An integer argument through the index protocol, in 0..65535: the interpreter's TypeError
// for a non-integer (a float included) and its OverflowError beyond a machine word, and
// OverflowError "out of range integral type conversion attempted" outside the range.
PyResult<std::uint16_t> extract_u16(PyObject* value, const char* param);

// A sequence of `str` (a list or a tuple, say), item by item. A `str` itself is refused, as
// is an object that is not a sequence (a set, a dict, an iterator).
PyResult<std::vector<std::string>> extract_str_sequence(PyObject* value, const char* param);

}  // namespace quarn::python
