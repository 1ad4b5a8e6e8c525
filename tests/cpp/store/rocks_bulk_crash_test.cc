// Crash consistency of bulk loads: a writer process runs one bulk load after another and is
// killed with SIGKILL at a random moment. Each reopen must hold every acknowledged load and
// either none or all of the load that was running, with counters equal to a recount and
// every stored id decodable. QUARN_BULK_CRASH_RUNS sets the number of runs (30 by default).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "bulk_test_support.h"

namespace quarn::store {
namespace {

using rocks::bulk::BulkTestAccess;

constexpr const char* STORE_VARIABLE = "QUARN_BULK_CRASH_STORE";
constexpr const char* ACK_VARIABLE = "QUARN_BULK_CRASH_ACK_FD";

std::vector<rdf::Quad> load_number(int i) { return generated_quads(100, 1000 + i); }

rocks::bulk::BulkTuning crash_tuning() {
  rocks::bulk::BulkTuning tuning = small_tuning();
  tuning.ingest_limit = 32;
  tuning.index_file_rows = 40;
  tuning.dict_spill_bytes = 2048;
  return tuning;
}

std::set<rdf::Quad> expected_after(int k) {
  std::set<rdf::Quad> quads;
  for (int i = 1; i <= k; ++i) quads.merge(as_set(load_number(i)));
  return quads;
}

// The writer: run in a child process started by the test below, never on its own.
TEST(RocksBulkCrashWriter, LoadsUntilKilled) {
  const char* path = std::getenv(STORE_VARIABLE);
  const char* ack = std::getenv(ACK_VARIABLE);
  if (!path || !ack) GTEST_SKIP() << "started only by RocksBulkCrash";
  int ack_fd = std::atoi(ack);
  auto storage = open_store(path);
  ASSERT_NE(storage, nullptr);
  BulkTestAccess::set_tuning(*storage, crash_tuning());
  for (int i = 1;; ++i) {
    ASSERT_TRUE(load_quads(*storage, load_number(i), true).has_value());
    ASSERT_EQ(write(ack_fd, &i, sizeof i), static_cast<ssize_t>(sizeof i));
  }
}

// Starts the writer on `path`, kills it after a random pause, and returns the last load it
// acknowledged.
int run_writer_and_kill(const std::filesystem::path& path, std::mt19937_64& random) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return 0;
  }
  std::string store_entry = std::string(STORE_VARIABLE) + "=" + path.string();
  std::string ack_entry = std::string(ACK_VARIABLE) + "=" + std::to_string(fds[1]);
  std::string filter = "--gtest_filter=RocksBulkCrashWriter.LoadsUntilKilled";
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, filter.data(), nullptr};
  char* envp[] = {store_entry.data(), ack_entry.data(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execve(exe, argv, envp);
    _exit(127);
  }
  close(fds[1]);
  // Wait for 0 or 1 load, then a random part of a load's time.
  int wait_for = static_cast<int>(random() % 2);
  int last = 0;
  while (last < wait_for) {
    int n;
    if (read(fds[0], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) break;
    last = n;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 400'000));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the writer ended on its own with status " << status;
  int n;
  while (read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) last = n;
  close(fds[0]);
  return last;
}

TEST(RocksBulkCrash, AKilledLoadLeavesNoneOrAllOfItsQuads) {
  int runs = 30;
  if (const char* text = std::getenv("QUARN_BULK_CRASH_RUNS")) runs = std::atoi(text);
  std::mt19937_64 random(std::random_device{}());
  int partial_loads_seen = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    int acknowledged = run_writer_and_kill(dir.path(), random);
    auto storage = open_store(dir.path());
    ASSERT_NE(storage, nullptr);
    std::set<rdf::Quad> stored = dump(*storage).quads;
    bool none = stored == expected_after(acknowledged);
    bool all = stored == expected_after(acknowledged + 1);
    EXPECT_TRUE(none || all) << "acknowledged " << acknowledged << ", stored " << stored.size();
    partial_loads_seen += all;
    expect_consistent(*storage);
    EXPECT_FALSE(std::filesystem::exists(dir / "quarn-ingest"));
    // The store loads on: ids are never handed out twice.
    ASSERT_TRUE(load_quads(*storage, load_number(99), true).has_value());
    std::set<rdf::Quad> after = stored;
    after.merge(as_set(load_number(99)));
    EXPECT_EQ(dump(*storage).quads, after);
    expect_consistent(*storage);
  }
  RecordProperty("runs_with_the_killed_load_complete", partial_loads_seen);
}

}  // namespace
}  // namespace quarn::store
