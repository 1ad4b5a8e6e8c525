#pragma once
// Python strings from the UTF-8 text that the engine produces.
#include <Python.h>

#include <string_view>

#include "python/py_ref.h"

namespace quarn::python {

// A new `str` from UTF-8 text; an invalid byte sequence becomes U+FFFD rather than an error, so
// a message that quotes damaged input can always be shown. Empty (with MemoryError set) only
// when memory runs out.
PyRef str_from_utf8(std::string_view text);

}  // namespace quarn::python
