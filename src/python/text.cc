#include "python/text.h"

namespace quarn::python {

PyRef str_from_utf8(std::string_view text) {
  return PyRef::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

}  // namespace quarn::python
