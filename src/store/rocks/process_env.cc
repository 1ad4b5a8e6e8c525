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

#include <rocksdb/iostats_context.h>
#include <rocksdb/perf_context.h>

#include "store/rocks/background_pool.h"
#include "store/rocks/env_test_hook.h"
#include "store/rocks/manifest_keeper.h"
#include "util/exception_state.h"
#include "util/spare_threads.h"

namespace quarn::store::rocks {
namespace {

class ProcessEnv final : public rocksdb::EnvWrapper {
 public:
  ProcessEnv() : EnvWrapper(rocksdb::Env::Default()) {}

  const char* Name() const override { return "QuarnProcessEnv"; }

  // Jobs are not taken back from the queue: a closing store waits for them, and its own
  // jobs end at once once it is shutting down.
  void Schedule(void (*function)(void*), void* arg, Priority pri, void* /*tag*/,
                void (*/*unschedule*/)(void*)) override {
    pool(pri).submit(function, arg);
  }
  int UnSchedule(void* /*tag*/, Priority /*pri*/) override { return 0; }

  // A pool only grows (a store's wish never takes threads from another's), and stops growing
  // at the first thread the system refuses (BackgroundPool::grow).
  void SetBackgroundThreads(int number, Priority pri) override { pool(pri).grow(number); }
  int GetBackgroundThreads(Priority pri) override { return pool(pri).threads(); }
  void IncBackgroundThreadsIfNeeded(int number, Priority pri) override { pool(pri).grow(number); }
  unsigned int GetThreadPoolQueueLen(Priority pri) const override {
    return pools_[index(pri)].queued();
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
  BackgroundPool& pool(Priority pri) { return pools_[index(pri)]; }

  static constexpr std::size_t TOTAL = static_cast<std::size_t>(Priority::TOTAL);
  // By priority: bottom, low, high, user.
  std::array<BackgroundPool, TOTAL> pools_{BackgroundPool("rocksdb:bottom"),
                                           BackgroundPool("rocksdb:low"),
                                           BackgroundPool("rocksdb:high"),
                                           BackgroundPool("rocksdb:user")};
};

// What the C runtime allocates to register the destructors of RocksDB's two per-thread
// contexts, with room to spare.
constexpr std::size_t CONTEXT_REGISTRATION_BYTES = 4096;

// Makes the calling thread's RocksDB contexts (perf and I/O statistics), which RocksDB makes at
// a thread's first read, write or mutex lock: a thread that takes its storage makes them while
// malloc gives the registration of their destructors.
void take_rocksdb_contexts() {
  (void)rocksdb::get_perf_context();
  (void)rocksdb::get_iostats_context();
}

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
    util::also_take_thread_storage(&take_rocksdb_contexts, CONTEXT_REGISTRATION_BYTES);
    current = new ProcessEnv;
    return pthread_atfork(nullptr, nullptr, &after_fork_in_child) == 0;
  }();
  (void)registered;
  return current;
}

}  // namespace quarn::store::rocks
