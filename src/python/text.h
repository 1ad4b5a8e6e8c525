#pragma once
// Python strings from the UTF-8 text that the engine produces, and the quoted form in which
// messages and representations show a user's text.
#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "python/py_ref.h"
#include "python/py_result.h"

namespace quarn::python {

// A new `str` from UTF-8 text; an invalid byte sequence becomes U+FFFD rather than an error, so
// a message that quotes damaged input can always be shown. Empty (with MemoryError set) only
// when memory runs out.
PyRef str_from_utf8(std::string_view text);

// As str_from_utf8, with a failure as Raised.
PyResult<PyRef> new_str(std::string_view text);

// A new list of `str`, one per text, in order.
PyResult<PyRef> new_str_list(const std::vector<std::string>& texts);

// The text in double quotes, with \" \\ \t \r \n \0 for those characters and \u{hex} (lower
// case) for other controls, non-printable and combining characters: "./var/db".
std::string debug_string(std::string_view text);

}  // namespace quarn::python
