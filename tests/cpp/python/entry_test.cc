#include "python/entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#include "interpreter.h"
#include "util/error.h"

namespace quarn::python {
namespace {

using testing::take_error;

class Entry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensure_interpreter(); }
};

struct ThrownCase {
  const char* name;
  std::function<void()> thrower;
  const char* class_name;
  const char* text;
  bool derives_from_exception;
};

// No C++ exception may unwind into the interpreter: each becomes a Python exception, and a
// broken invariant the panic exception, which ordinary `except Exception` handlers do not catch.
TEST_F(Entry, CxxExceptionsBecomePythonExceptions) {
  const ThrownCase cases[] = {
      {"invariant", [] { util::invariant_failure("index out of step"); },
       "quarndb.PanicException", "index out of step", false},
      {"memory", [] { throw std::bad_alloc(); }, "builtins.MemoryError", "", true},
      {"standard", [] { throw std::length_error("vector too long"); },
       "quarndb.PanicException", "vector too long", false},
      {"other", [] { throw 42; }, "quarndb.PanicException",
       "an unknown C++ exception ended the call", false},
  };
  for (const ThrownCase& c : cases) {
    SCOPED_TRACE(c.name);
    PyObject* result = object_entry([&]() -> PyResult<PyRef> {
      c.thrower();
      return PyRef::steal(PyLong_FromLong(1));
    });
    EXPECT_EQ(result, nullptr);
    int status = status_entry([&]() -> PyResult<void> {
      c.thrower();
      return {};
    });
    EXPECT_EQ(status, -1);
    auto caught = take_error();
    EXPECT_EQ(caught.class_name, c.class_name);
    EXPECT_EQ(caught.text, c.text);
    EXPECT_EQ(caught.derives_from_exception, c.derives_from_exception);
  }
}

TEST_F(Entry, ResultsPassThrough) {
  PyObject* result =
      object_entry([]() -> PyResult<PyRef> { return PyRef::steal(PyLong_FromLong(5)); });
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(PyLong_AsLong(result), 5);
  Py_DECREF(result);
  EXPECT_EQ(status_entry([]() -> PyResult<void> { return {}; }), 0);

  PyObject* failed = object_entry([]() -> PyResult<PyRef> {
    PyErr_SetString(PyExc_ValueError, "bad value");
    return raised();
  });
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(take_error().text, "bad value");
}

// The interpreter ends a daemon thread at its exit with pthread_exit, a forced unwind, when the
// thread asks for the interpreter lock back: it passes through every entry point up to the
// thread's start, whose frames run their destructors on the way (a swallowed or stopped forced
// unwind aborts the process).
TEST_F(Entry, AThreadsForcedUnwindPassesThrough) {
  bool unwound = false;
  struct Unwound {
    bool& flag;
    ~Unwound() { flag = true; }
  };
  std::thread thread([&] {
    Unwound guard{unwound};
    object_entry([]() -> PyResult<PyRef> {
      status_entry([]() -> PyResult<void> {
        length_entry([]() -> PyResult<Py_ssize_t> { pthread_exit(nullptr); });
        return {};
      });
      return PyRef::steal(PyLong_FromLong(1));
    });
  });
  thread.join();
  EXPECT_TRUE(unwound);
}

}  // namespace
}  // namespace quarn::python
