#include "store/rocks/process_env.h"

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include <rocksdb/threadpool.h>

#include "store/rocks/env_test_hook.h"
#include "store/rocks/manifest_keeper.h"
#include "util/spare_threads.h"

namespace quarn::store::rocks {
namespace {

class ProcessEnv final : public rocksdb::EnvWrapper {
 public:
  ProcessEnv() : EnvWrapper(rocksdb::Env::Default()) {
    for (auto& pool : pools_) pool.reset(rocksdb::NewThreadPool(0));
  }

  const char* Name() const override { return "QuarnProcessEnv"; }

  // Jobs are not taken back from the queue: a closing store waits for them, and its own
  // jobs end at once once it is shutting down.
  void Schedule(void (*function)(void*), void* arg, Priority pri, void* /*tag*/,
                void (*/*unschedule*/)(void*)) override {
    pool(pri).SubmitJob([function, arg] { function(arg); });
  }
  int UnSchedule(void* /*tag*/, Priority /*pri*/) override { return 0; }

  // A pool only grows (a store's wish never takes threads from another's), and one thread at
  // a time: a thread the system refuses (a limit on threads or on the address space) ends the
  // growth there, with the threads started so far.
  void SetBackgroundThreads(int number, Priority pri) override { grow(pool(pri), number); }
  int GetBackgroundThreads(Priority pri) override { return pool(pri).GetBackgroundThreads(); }
  void IncBackgroundThreadsIfNeeded(int number, Priority pri) override { grow(pool(pri), number); }
  unsigned int GetThreadPoolQueueLen(Priority pri) const override {
    return pools_[index(pri)]->GetQueueLen();
  }

  // RocksDB recovers from a full disk on its own only where its environment tells the free
  // space: a thread of its own then waits for room for a whole write buffer (64 MiB) and
  // meanwhile refuses a resumption asked for. Told nothing, it leaves the resumption to the
  // store, which asks for it at the first write that fails once the disk has room again
  // (RocksHandle::write), however little room that is.
  rocksdb::Status GetFreeSpace(const std::string& /*path*/, std::uint64_t* /*free*/) override {
    return rocksdb::Status::NotSupported("the store resumes writes itself");
  }

  // RocksDB deletes its obsolete files through the environment. The manifest the store's
  // CURRENT file names is kept (manifest_keeper.h).
  rocksdb::Status DeleteFile(const std::string& path) override {
    if (named_by_current(path)) return kept_manifest(path);
    return EnvWrapper::DeleteFile(path);
  }

  void use_file_system(std::shared_ptr<rocksdb::FileSystem> file_system) {
    file_system_ = std::move(file_system);
  }

 private:
  static std::size_t index(Priority pri) {
    return std::min<std::size_t>(static_cast<std::size_t>(pri), TOTAL - 1);
  }
  rocksdb::ThreadPool& pool(Priority pri) { return *pools_[index(pri)]; }

  // The pool's count is the number of threads it is to have, and it starts the missing ones
  // whenever it is set or given a job: after a refusal the count goes back to the threads
  // that run, so that no later job tries again from inside RocksDB. A thread the address
  // space has no room for (its stack and malloc arena) counts as refused: one that finds no
  // memory for its thread-local data is ended with the process.
  static void grow(rocksdb::ThreadPool& threads, int number) {
    for (int have = threads.GetBackgroundThreads(); have < number; ++have) {
      if (!util::room_for_threads(1)) return;
      try {
        threads.SetBackgroundThreads(have + 1);
      } catch (const std::exception&) {
        threads.SetBackgroundThreads(have);
        return;
      }
    }
  }

  static constexpr std::size_t TOTAL = static_cast<std::size_t>(Priority::TOTAL);
  std::array<std::unique_ptr<rocksdb::ThreadPool>, TOTAL> pools_;
};

// Made on first use in each process; never destroyed (a store closed while the process exits
// still finds it, and the parent's copy in a child has threads only in the parent).
ProcessEnv* current = nullptr;

// Ends a child's exit once the handlers registered after the fork have run. Those registered
// before it (by the parent) include the destructors of RocksDB's own process-wide objects, such
// as the timer of its periodic tasks, which wait for threads the child does not have.
void end_child_exit(int status, void*) {
  std::fflush(nullptr);
  _exit(status);
}

void after_fork_in_child() {
  // Made before the child runs a second thread (it starts none of its own until asked).
  current = new ProcessEnv;
  on_exit(&end_child_exit, nullptr);
}

}  // namespace

int background_threads(rocksdb::Env::Priority pri) {
  return process_env()->GetBackgroundThreads(pri);
}

void use_file_system_in_tests(std::shared_ptr<rocksdb::FileSystem> file_system) {
  process_env();
  current->use_file_system(std::move(file_system));
}

rocksdb::Env* process_env() {
  static const bool registered = [] {
    current = new ProcessEnv;
    return pthread_atfork(nullptr, nullptr, &after_fork_in_child) == 0;
  }();
  (void)registered;
  return current;
}

}  // namespace quarn::store::rocks
