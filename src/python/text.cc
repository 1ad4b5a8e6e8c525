/*
 * Decodes UTF-8 into Python strings through str_from_utf8, whose empty result the other two
 * helpers turn into raised().
 */
#include "python/text.h"

namespace quarn::python {

PyRef str_from_utf8(std::string_view text) {
  // The explicit size keeps embedded NUL bytes.
  return PyRef::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

PyResult<PyRef> new_str(std::string_view text) {
  PyRef str = str_from_utf8(text);
  if (!str) return raised();
  return str;
}

PyResult<PyRef> new_str_list(const std::vector<std::string>& texts) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return raised();
  for (const std::string& text : texts) {
    PyRef item = str_from_utf8(text);
    // PyList_Append takes its own reference, so item is not released into the list.
    if (!item || PyList_Append(list.get(), item.get()) < 0) return raised();
  }
  return list;
}

}  // namespace quarn::python
