/*
 * Checks the way from an engine failure to what a Python caller sees. Errors returned as values go
 * through engine_error_to_py, which picks an exception class and a text. A broken invariant is
 * thrown instead, is caught by object_entry, and leaves the database refusing later calls with an
 * ordinary error that takes the first way again.
 */
#include "python/error_mapping.h"

#include <gtest/gtest.h>

#include "engine/database/database.h"
#include "interpreter.h"
#include "python/entry.h"
#include "util/error.h"

namespace quarn::python {
namespace {

using engine::RequestError;
using testing::take_error;

// The entry points create Python objects and exceptions, so an interpreter has to exist before the
// first test runs.
class ErrorMapping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensure_interpreter(); }
};

// Each kind of engine error reaches Python as its exception class, with the engine's text.
TEST_F(ErrorMapping, EngineErrorsBecomeTheirExceptionClasses) {
  struct Case {
    RequestError error;
    ErrorClass error_class;
    const char* text;
  };
  // The class follows the kind of request error and not the storage error inside it: an i/o
  // failure wrapped by policy is a PolicyError, while a corruption wrapped by storage is a
  // QuarnError.
  const Case cases[] = {
      {RequestError::syntax({"unexpected", 1, 2}), ErrorClass::SyntaxError,
       "SPARQL syntax error: line 1 column 2: unexpected"},
      {RequestError::access_denied(), ErrorClass::PolicyError, "access denied by policy"},
      {RequestError::policy(store::StorageError::io("disk")), ErrorClass::PolicyError,
       "storage i/o failed: disk"},
      {RequestError::invalid_argument("unknown RDF format \"x\""), ErrorClass::ValueError,
       "unknown RDF format \"x\""},
      {RequestError::open("opening /nope: no such file"), ErrorClass::OSError,
       "opening /nope: no such file"},
      {RequestError::storage(store::StorageError::corruption("bad row")), ErrorClass::QuarnError,
       "corrupt store: bad row"},
      {engine::store_closed_error(), ErrorClass::QuarnError, "this Store has been closed"},
      {RequestError::io("LOAD <x>: not a regular file"), ErrorClass::QuarnError,
       "io error: LOAD <x>: not a regular file"},
  };
  for (const Case& c : cases) {
    PendingError pending = engine_error_to_py(c.error);
    EXPECT_EQ(pending.error_class(), c.error_class) << c.text;
    EXPECT_EQ(pending.message(), c.text);
  }
}

// A broken invariant under the write lock ends the call with the panic exception, and every
// later call on the store fails as poisoned.
TEST_F(ErrorMapping, PanicUnderTheWriteLockPoisonsTheStore) {
  engine::Database database = engine::Database::open_memory();
  PyObject* result = object_entry([&]() -> PyResult<PyRef> {
    (void)database.with_write([](store::Storage&) -> std::expected<bool, RequestError> {
      // Throws while with_write is still running the callback, so the write is left neither
      // finished nor returned as failed.
      util::invariant_failure("index out of step");
    });
    // Only there to give the lambda its result; the exception leaves before this line.
    return PyRef::steal(PyLong_FromLong(1));
  });
  EXPECT_EQ(result, nullptr);
  auto caught = take_error();
  EXPECT_EQ(caught.class_name, "quarndb.PanicException");
  EXPECT_FALSE(caught.derives_from_exception);

  // A plain read is enough to show the poisoning, which is not limited to writes.
  auto count = database.len();
  ASSERT_FALSE(count);
  PendingError pending = engine_error_to_py(count.error());
  EXPECT_EQ(pending.error_class(), ErrorClass::QuarnError);
  EXPECT_EQ(pending.message(), engine::store_poisoned_error().to_string());
}

}  // namespace
}  // namespace quarn::python
