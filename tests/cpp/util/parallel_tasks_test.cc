// Numbered tasks on several threads: each runs once, on at most the threads asked for; the
// first failure in task order ends the run (no later task starts) and its exception, if it threw
// one, is rethrown; a cancel stops the run; and where the system refuses threads the calling
// thread still runs every task.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/parallel_tasks.h"

namespace quarn::util {
namespace {

// Runs `count` tasks; answers each task's run count and the workers seen.
struct Recorded {
  std::vector<int> runs;
  std::set<std::size_t> workers;
  bool whole;
};

Recorded record(std::size_t count, std::size_t threads, CancelFlag* cancel = nullptr) {
  Recorded out{std::vector<int>(count, 0), {}, false};
  std::mutex mutex;
  out.whole = run_parallel_tasks(count, threads, cancel, [&](std::size_t task, TaskSlot slot) {
    std::lock_guard lock(mutex);
    ++out.runs[task];
    out.workers.insert(slot.worker);
    EXPECT_NE(slot.cancel, nullptr);
    EXPECT_EQ(current_cancel_flag(), slot.cancel);
    return true;
  });
  return out;
}

TEST(ParallelTasks, EveryTaskRunsOnceOnAtMostTheThreadsAskedFor) {
  for (std::size_t threads : {1, 2, 8}) {
    for (std::size_t count : {0, 1, 5, 300}) {
      Recorded r = record(count, threads);
      EXPECT_TRUE(r.whole);
      EXPECT_EQ(r.runs, std::vector<int>(count, 1)) << threads << " threads, " << count << " tasks";
      EXPECT_LE(r.workers.size(), threads);
      for (std::size_t worker : r.workers) EXPECT_LT(worker, threads);
    }
  }
  EXPECT_EQ(record(5, 1).workers, std::set<std::size_t>{0});  // the calling thread alone
}

// Spins for `cpu` of the calling thread's CPU time.
void work_for(std::chrono::nanoseconds cpu) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto until = now() + cpu;
  while (now() < until) {
  }
}

// With a CPU time per thread, tasks the calling thread ends within it start no thread; tasks
// that take longer have threads started for the rest, also where the first tasks were cheap and
// the later ones are not; each task runs once.
TEST(ParallelTasks, ThreadsStartByTheWorkTheTasksLeftShouldTake) {
  using std::chrono::milliseconds;
  std::mutex mutex;
  std::vector<int> runs(40, 0);
  std::set<std::size_t> workers;
  auto task = [&](milliseconds cheap, milliseconds dear, std::size_t dear_from) {
    return [&, cheap, dear, dear_from](std::size_t i, TaskSlot slot) {
      work_for(i < dear_from ? cheap : dear);
      std::lock_guard lock(mutex);
      ++runs[i];
      workers.insert(slot.worker);
      return true;
    };
  };
  struct Case {
    milliseconds cheap, dear;
    std::size_t dear_from;
    milliseconds per_thread;
    bool threads_start;
  };
  for (const Case& c : {Case{milliseconds(0), milliseconds(0), 0, std::chrono::seconds(5), false},
                        Case{milliseconds(3), milliseconds(3), 0, milliseconds(2), true},
                        Case{milliseconds(0), milliseconds(3), 10, milliseconds(10), true}}) {
    runs.assign(40, 0);
    workers.clear();
    EXPECT_TRUE(run_parallel_tasks(40, 4, nullptr, task(c.cheap, c.dear, c.dear_from),
                                   c.per_thread));
    EXPECT_EQ(runs, std::vector<int>(40, 1));
    EXPECT_EQ(workers.size() > 1, c.threads_start) << c.dear_from << " " << c.per_thread.count();
    EXPECT_LE(workers.size(), 4u);
  }
}

TEST(ParallelTasks, TheFirstFailureInTaskOrderEndsTheRun) {
  for (std::size_t threads : {1, 4}) {
    std::atomic<std::size_t> latest{0};
    bool whole = run_parallel_tasks(200, threads, nullptr, [&](std::size_t task, TaskSlot) {
      std::size_t seen = latest.load();
      while (task > seen && !latest.compare_exchange_weak(seen, task)) {
      }
      return task != 10 && task != 50;
    });
    EXPECT_TRUE(whole);
    // On one thread nothing after task 10 runs; on several, tasks taken before its failure was
    // noted may.
    if (threads == 1) {
      EXPECT_EQ(latest.load(), 10u);
    }
  }
  // A task's exception comes out when it is the first failure, not after an earlier one.
  auto throwing = [](std::size_t failing) {
    return [failing](std::size_t task, TaskSlot) -> bool {
      if (task == 7) throw std::runtime_error("seven");
      return task != failing;
    };
  };
  EXPECT_THROW(run_parallel_tasks(20, 4, nullptr, throwing(12)), std::runtime_error);
  EXPECT_NO_THROW(run_parallel_tasks(20, 4, nullptr, throwing(3)));
}

TEST(ParallelTasks, ACancelStopsTheRunAndIsReadOnceTheTasksAreDone) {
  CancelFlag set;
  set.cancel();
  Recorded r = record(100, 4, &set);
  EXPECT_FALSE(r.whole);
  EXPECT_EQ(r.runs, std::vector<int>(100, 0));

  // A flag that does not tick is read once, after the tasks, whatever the threads did.
  for (std::size_t threads : {1, 4}) {
    int polls = 0;
    CancelFlag counting([&] { return ++polls == 1; }, std::chrono::steady_clock::duration::zero(),
                        false);
    Recorded stopped = record(50, threads, &counting);
    EXPECT_FALSE(stopped.whole);
    EXPECT_EQ(stopped.runs, std::vector<int>(50, 1));
    EXPECT_EQ(polls, 1);
  }
}

// Tasks that take no steps of their own: the calling thread still polls the request's ticking
// flag before each task after a tick, on one thread and on several, and the run stops long
// before its last task.
TEST(ParallelTasks, ATickingCancelIsSeenBetweenTasksThatTakeNoSteps) {
  for (std::size_t threads : {1, 4}) {
    CancelFlag polled([] { return true; }, std::chrono::steady_clock::duration::zero());
    std::atomic<std::size_t> ran{0};
    bool whole = run_parallel_tasks(2000, threads, &polled, [&](std::size_t, TaskSlot) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++ran;
      return true;
    });
    EXPECT_FALSE(whole);
    // 2 s of tasks; the first tick comes after 10 ms, later on a loaded machine.
    EXPECT_LT(ran.load(), 1000u) << threads << " threads";
  }
}

// In a child process whose address space has no room for a thread's stack, the calling
// thread runs every task.
TEST(ParallelTasksDeathTest, RefusedThreadsLeaveTheTasksToTheCallingThread) {
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        // Room for the tasks' own allocations, not for one more 8 MiB stack.
        FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!statm || std::fscanf(statm, "%lu", &pages) != 1) std::exit(2);
        std::fclose(statm);
        limit.rlim_cur = pages * 4096 + (4u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
        Recorded r = record(64, 8);
        bool all = r.whole && r.runs == std::vector<int>(64, 1);
        std::exit(all && r.workers == std::set<std::size_t>{0} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarn::util
