#include "store/rocks/background_pool.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quarn::store::rocks {
namespace {

struct Recorded {
  std::atomic<int> ran{0};
  std::mutex mutex;
  std::set<std::string> names;
  std::set<std::thread::id> threads;
};

void record(void* raw) {
  auto& recorded = *static_cast<Recorded*>(raw);
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  {
    std::lock_guard lock(recorded.mutex);
    recorded.names.insert(name);
    recorded.threads.insert(std::this_thread::get_id());
  }
  recorded.ran.fetch_add(1);
}

// The pool only grows, runs every job submitted once on a thread of its own named as asked,
// and holds no job once they have run. (Never destroyed: its threads live as long as the
// process, as the environment's do.)
TEST(BackgroundPool, GrowsOnlyAndRunsEveryJobOnItsNamedThreads) {
  auto* pool = new BackgroundPool("rocksdb:test");
  EXPECT_EQ(pool->threads(), 0);
  pool->grow(3);
  EXPECT_EQ(pool->threads(), 3);
  pool->grow(2);
  EXPECT_EQ(pool->threads(), 3);

  Recorded recorded;
  constexpr int JOBS = 200;
  for (int i = 0; i < JOBS; ++i) pool->submit(&record, &recorded);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (recorded.ran.load() < JOBS && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(recorded.ran.load(), JOBS);
  EXPECT_EQ(pool->queued(), 0u);
  std::lock_guard lock(recorded.mutex);
  EXPECT_EQ(recorded.names, std::set<std::string>{"rocksdb:test"});
  EXPECT_LE(recorded.threads.size(), 3u);
  EXPECT_EQ(recorded.threads.count(std::this_thread::get_id()), 0u);
}

}  // namespace
}  // namespace quarn::store::rocks
