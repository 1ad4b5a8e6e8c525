#include "util/thread_start.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <absl/synchronization/mutex.h>

#include "util/stack_thread.h"

namespace quarn::util {
namespace {

TEST(StartThreads, EachThreadRunsItsOwnIndexOnceAndIsAppended) {
  // Threads already in the list stay first; each new one runs body(i) for its own i.
  std::vector<StackThread> threads;
  threads.push_back(start_thread<StackThread>([] {}));
  absl::Mutex mutex;
  std::multiset<std::size_t> ran;
  start_threads<StackThread>(threads, 5, [&](std::size_t i) {
    absl::MutexLock lock(&mutex);
    ran.insert(i);
  });
  ASSERT_EQ(threads.size(), 6u);
  for (StackThread& thread : threads) thread.join();
  EXPECT_EQ(ran, (std::multiset<std::size_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace quarn::util
