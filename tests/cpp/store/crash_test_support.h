#pragma once
// The two sides of a crash test: the test starts a writer test of this same binary in a child
// process, lets it acknowledge writes through a pipe, and kills it with SIGKILL; the writer
// finds its store and the pipe in its environment.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quarn::store {

// A writer test and the environment variables that hand it its store and its pipe.
struct CrashWriter {
  const char* store_variable;
  const char* ack_variable;
  std::string test;  // "Suite.Name"
};

// The writer's store path and acknowledgement pipe, when the crash test started it.
struct WriterEnvironment {
  std::string path;
  int ack_fd;
};

inline std::optional<WriterEnvironment> writer_environment(const CrashWriter& writer) {
  const char* path = std::getenv(writer.store_variable);
  const char* ack = std::getenv(writer.ack_variable);
  if (!path || !ack) return std::nullopt;
  return WriterEnvironment{path, std::atoi(ack)};
}

// Tells the crash test that write `i` is done.
inline void acknowledge(const WriterEnvironment& environment, int i) {
  ASSERT_EQ(write(environment.ack_fd, &i, sizeof i), static_cast<ssize_t>(sizeof i));
}

// Starts `writer` on `path`, waits until it acknowledged `wait_for` writes (or ended), waits
// `pause` more, kills it, and returns the last write it acknowledged.
inline int run_writer_and_kill(const CrashWriter& writer, const std::filesystem::path& path,
                               int wait_for, std::chrono::microseconds pause) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return 0;
  }
  std::string store_entry = std::string(writer.store_variable) + "=" + path.string();
  std::string ack_entry = std::string(writer.ack_variable) + "=" + std::to_string(fds[1]);
  std::string filter = "--gtest_filter=" + writer.test;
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
  int last = 0;
  while (last < wait_for) {
    int n;
    if (read(fds[0], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) break;
    last = n;
  }
  std::this_thread::sleep_for(pause);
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

}  // namespace quarn::store
