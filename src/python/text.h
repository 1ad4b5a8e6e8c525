#pragma once
// Python strings from the UTF-8 text that the engine produces.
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

}  // namespace quarn::python
