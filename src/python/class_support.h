#pragma once
// Small pieces shared by the module's classes: allocating and freeing instances of heap types
// (plain ones, and ones that carry a C++ value), casting method functions for the method
// tables, and the stand-in for members whose behaviour the store does not offer yet.
#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "python/py_ref.h"
#include "python/py_result.h"

namespace quarn::python {

// A new instance of `type` (a heap type), or null with an exception set.
PyObject* alloc_instance(PyTypeObject* type);

// tp_dealloc of a heap type whose instances hold nothing to release.
void dealloc_plain(PyObject* self);

// The layout of an instance that carries one C++ value; its type's basic size is
// sizeof(Instance<T>).
template <class T>
struct Instance {
  PyObject_HEAD
  T value;
};

// The value of an instance of a type whose layout is Instance<T>.
template <class T>
T& payload(PyObject* self) {
  return reinterpret_cast<Instance<T>*>(self)->value;
}

// A new instance of `type` holding `value`, or Raised.
template <class T>
PyResult<PyRef> new_instance(PyTypeObject* type, T value) {
  // Constructed after the allocation succeeded: a move that cannot throw leaves no instance
  // behind whose value was never constructed.
  static_assert(std::is_nothrow_move_constructible_v<T>);
  PyRef self = PyRef::steal(alloc_instance(type));
  if (!self) return raised();
  new (&payload<T>(self.get())) T(std::move(value));
  return self;
}

// tp_dealloc of a type whose layout is Instance<T>.
template <class T>
void dealloc_instance(PyObject* self) {
  payload<T>(self).~T();
  dealloc_plain(self);
}

// Method tables store every function as PyCFunction; this casts one of the other shapes.
template <class Function>
PyCFunction as_method(Function* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

template <std::size_t N>
struct Literal {
  constexpr Literal(const char (&text)[N]) { std::copy_n(text, N, this->text); }
  char text[N];
};

// Raises NotImplementedError "<member> is not implemented yet".
Raised raise_not_implemented(const char* member);

// A member (method, getter or slot) whose behaviour is not built: it raises NotImplementedError
// and returns the failure value of its C signature (null or -1).
template <Literal Member, class Result, class... Args>
Result not_implemented(Args...) {
  raise_not_implemented(Member.text);
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return -1;
  }
}

// The stand-ins for the two method shapes: without arguments (METH_NOARGS) and with a tuple and
// a dict (METH_VARARGS | METH_KEYWORDS).
template <Literal Member>
constexpr auto no_arguments = &not_implemented<Member, PyObject*, PyObject*, PyObject*>;
template <Literal Member>
constexpr auto with_arguments =
    &not_implemented<Member, PyObject*, PyObject*, PyObject*, PyObject*>;

}  // namespace quarn::python
