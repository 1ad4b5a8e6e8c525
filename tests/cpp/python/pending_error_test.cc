/*
 * Checks that a PendingError, made from an error class and with or without a message, sets the
 * matching Python exception once raise() is called. Each test that raises then calls take_error(),
 * which reads the exception and clears it, so the next raise starts with none set. The functions
 * that return the exception classes are checked for identity and inheritance.
 */
#include "python/pending_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "interpreter.h"
#include "python/exceptions.h"

namespace quarn::python {
namespace {

using testing::take_error;

class Pending : public ::testing::Test {
 protected:
  // Must run before the first raise, which needs a live interpreter; if one is already
  // initialised, the call does nothing.
  static void SetUpTestSuite() { testing::ensure_interpreter(); }
};

TEST_F(Pending, RaisesTheClassWithTheMessage) {
  struct Case {
    ErrorClass error_class;
    const char* class_name;
  };
  const Case cases[] = {
      {ErrorClass::QuarnError, "quarndb.QuarnError"},
      {ErrorClass::SyntaxError, "quarndb.SyntaxError"},
      {ErrorClass::PolicyError, "quarndb.PolicyError"},
      {ErrorClass::ValueError, "builtins.ValueError"},
      {ErrorClass::TypeError, "builtins.TypeError"},
      {ErrorClass::KeyError, "builtins.KeyError"},
      {ErrorClass::OSError, "builtins.OSError"},
      {ErrorClass::OverflowError, "builtins.OverflowError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    PendingError(c.error_class, "access denied by policy").raise();
    // The name comes back as module, dot, class, which is why the built-in classes are expected
    // with the "builtins." prefix.
    auto caught = take_error();
    EXPECT_EQ(caught.class_name, c.class_name);
    // KeyError shows its single argument as a repr.
    EXPECT_EQ(caught.text, c.error_class == ErrorClass::KeyError ? "'access denied by policy'"
                                                                 : "access denied by policy");
  }
}

TEST_F(Pending, WithoutMessageRaisesWithoutArguments) {
  PendingError::without_message(ErrorClass::OverflowError).raise();
  auto caught = take_error();
  EXPECT_EQ(caught.class_name, "builtins.OverflowError");
  EXPECT_EQ(caught.text, "");
}

TEST_F(Pending, DamagedUtf8StillRaisesTheMessage) {
  // The byte FF occurs in no valid UTF-8. The text around it must survive, with U+FFFD (EF BF BD)
  // standing in its place.
  PendingError(ErrorClass::QuarnError, "bad byte \xff here").raise();
  EXPECT_EQ(take_error().text, "bad byte \xEF\xBF\xBD here");
}

// Made on a thread that never holds the interpreter lock, raised on the calling one.
TEST_F(Pending, MadeWithoutTheInterpreter) {
  // The optional outlives the worker that fills it, and join() orders that write before the raise
  // below.
  std::optional<PendingError> pending;
  std::thread worker([&] { pending.emplace(ErrorClass::SyntaxError, "SPARQL syntax error: x"); });
  worker.join();
  pending->raise();
  auto caught = take_error();
  EXPECT_EQ(caught.class_name, "quarndb.SyntaxError");
  EXPECT_EQ(caught.text, "SPARQL syntax error: x");
}

TEST_F(Pending, ExceptionClassesAreMadeOnce) {
  EXPECT_EQ(quarn_error_class(), quarn_error_class());
  // PyObject_IsSubclass gives 1 for yes, 0 for no and -1 on error, so comparing with 1 fails on an
  // error too.
  EXPECT_EQ(PyObject_IsSubclass(syntax_error_class(), quarn_error_class()), 1);
  EXPECT_EQ(PyObject_IsSubclass(policy_error_class(), quarn_error_class()), 1);
}

}  // namespace
}  // namespace quarn::python
