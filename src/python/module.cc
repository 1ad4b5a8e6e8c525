#include <Python.h>

static int module_exec(PyObject* m) {
  if (PyModule_AddStringConstant(m, "__version__", "0.21.1") < 0) return -1;
  PyObject* all = Py_BuildValue("[s]", "__version__");
  if (!all || PyModule_AddObject(m, "__all__", all) < 0) return -1;
  return 0;
}
static PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void*>(module_exec)}, {0, nullptr}};
static PyModuleDef def = {PyModuleDef_HEAD_INIT, "_quarndb", "", 0, nullptr, slots, nullptr, nullptr, nullptr};
PyMODINIT_FUNC PyInit__quarndb(void) { return PyModuleDef_Init(&def); }
