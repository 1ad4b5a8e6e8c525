#include "python/once_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "interpreter.h"

namespace quarn::python {
namespace {

using namespace std::chrono_literals;

class Once : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensure_interpreter(); }
};

// The maker gives the interpreter lock away while it works (as any call into Python may). A
// second thread that arrives meanwhile must wait for the cell without that lock; were it to wait
// holding the lock, the maker could never take it back and both threads would hang.
TEST_F(Once, WaiterGivesUpTheInterpreterLock) {
  OnceCell cell;
  std::atomic<bool> making{false};
  std::atomic<int> makes{0};
  auto make = [&]() -> PyObject* {
    ++makes;
    making = true;
    without_gil([] { std::this_thread::sleep_for(100ms); });
    return PyLong_FromLong(7);
  };
  // A hang is the failure this test looks for: end the process rather than wait for it forever.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(100ms);
    if (!finished) {
      std::fputs("OnceCell: a waiter kept the interpreter lock; the threads deadlocked\n", stderr);
      std::abort();
    }
  });
  PyObject* from_other = nullptr;
  std::thread other([&] {
    while (!making) std::this_thread::yield();
    PyGILState_STATE state = PyGILState_Ensure();
    from_other = cell.get_or_init(make);
    PyGILState_Release(state);
  });
  PyObject* mine = cell.get_or_init(make);
  without_gil([&] { other.join(); });
  finished = true;
  watchdog.join();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine, from_other);
  EXPECT_EQ(makes, 1);
}

TEST_F(Once, FailedMakeLeavesTheCellEmpty) {
  OnceCell cell;
  PyObject* failed = cell.get_or_init([]() -> PyObject* {
    PyErr_SetString(PyExc_RuntimeError, "refused");
    return nullptr;
  });
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(testing::take_error().text, "refused");
  PyObject* made = cell.get_or_init([] { return PyLong_FromLong(3); });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(cell.get_or_init([]() -> PyObject* { return nullptr; }), made);
}

}  // namespace
}  // namespace quarn::python
