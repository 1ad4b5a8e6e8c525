#include "store/rocks/info_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "util/dir_entries.h"

namespace quarn::store::rocks {
namespace {

constexpr std::string_view CURRENT_NAME = "LOG";
constexpr std::string_view OLD_PREFIX = "LOG.old.";

std::uint64_t now_micros() {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_usec);
}

// The time of an old log from its name, or nothing for another file.
std::optional<std::uint64_t> old_log_time(std::string_view name) {
  if (!name.starts_with(OLD_PREFIX) || name.size() == OLD_PREFIX.size()) return std::nullopt;
  std::uint64_t micros = 0;
  for (char c : name.substr(OLD_PREFIX.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    micros = micros * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return micros;
}

class InfoLog final : public rocksdb::Logger {
 public:
  explicit InfoLog(std::filesystem::path directory) : directory_(std::move(directory)) {
    absl::MutexLock lock(&mutex_);
    start();
  }
  ~InfoLog() override { close_file(); }

  // Formats the line in the calling thread and appends it with one write: the file is opened
  // for appending, so that lines of several threads never mix.
  void Logv(const char* format, va_list ap) override {
    char buffer[512];
    std::size_t header = format_header(buffer, sizeof(buffer));
    va_list again;
    va_copy(again, ap);
    int body = std::vsnprintf(buffer + header, sizeof(buffer) - header, format, ap);
    if (body < 0) {
      va_end(again);
      return;
    }
    std::string longer;
    std::string_view line;
    if (header + static_cast<std::size_t>(body) + 1 < sizeof(buffer)) {
      line = std::string_view(buffer, header + static_cast<std::size_t>(body));
    } else {
      longer.assign(buffer, header);
      longer.resize(header + static_cast<std::size_t>(body) + 1);
      std::vsnprintf(longer.data() + header, longer.size() - header, format, again);
      longer.pop_back();
      line = longer;
    }
    va_end(again);
    append(line);
  }

  std::size_t GetLogFileSize() const override {
    absl::MutexLock lock(&mutex_);
    return bytes_;
  }

 protected:
  rocksdb::Status CloseImpl() override {
    close_file();
    return rocksdb::Status::OK();
  }

 private:
  void append(std::string_view line) {
    absl::MutexLock lock(&mutex_);
    if (bytes_ >= MAX_INFO_LOG_BYTES) {
      ::close(fd_);
      fd_ = -1;
      start();
    }
    if (fd_ < 0) return;
    std::string out(line);
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    // What the disk refuses is dropped: a partial line, or none.
    ssize_t written;
    do {
      written = ::write(fd_, out.data(), out.size());
    } while (written < 0 && errno == EINTR);
    if (written > 0) bytes_ += static_cast<std::size_t>(written);
  }

  void close_file() {
    absl::MutexLock lock(&mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Renames the current LOG after the time it ends, removes the oldest renamed ones past the
  // number kept and opens a new LOG. A step that fails is skipped: a LOG that cannot be
  // renamed is appended to; one that cannot be opened leaves nothing written.
  void start() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    const std::filesystem::path current = directory_ / CURRENT_NAME;
    std::error_code error;
    if (std::filesystem::exists(current, error)) {
      std::filesystem::rename(current,
                              directory_ / (std::string(OLD_PREFIX) + std::to_string(now_micros())),
                              error);
    }
    std::vector<std::pair<std::uint64_t, std::filesystem::path>> old;
    util::for_each_entry(directory_, [&](const std::filesystem::path& file) {
      if (auto micros = old_log_time(file.filename().string())) old.emplace_back(*micros, file);
      return true;
    });
    std::sort(old.begin(), old.end());
    for (std::size_t i = 0; i + (INFO_LOG_FILES - 1) < old.size(); ++i) {
      std::filesystem::remove(old[i].second, error);
    }
    do {
      fd_ = ::open(current.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (fd_ < 0 && errno == EINTR);
    bytes_ = 0;
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0) bytes_ = static_cast<std::size_t>(info.st_size);
  }

  // "2026/01/31-12:00:00.123456 7f0c2a7fe6c0 ", as RocksDB's own log starts its lines.
  static std::size_t format_header(char* buffer, std::size_t size) {
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    struct tm parts {};
    time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &parts);
    int n = std::snprintf(buffer, size, "%04d/%02d/%02d-%02d:%02d:%02d.%06ld %" PRIx64 " ",
                          parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                          parts.tm_min, parts.tm_sec, static_cast<long>(now.tv_usec),
                          static_cast<std::uint64_t>(::pthread_self()));
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
  }

  const std::filesystem::path directory_;
  mutable absl::Mutex mutex_;
  int fd_ ABSL_GUARDED_BY(mutex_) = -1;
  std::size_t bytes_ ABSL_GUARDED_BY(mutex_) = 0;
};

}  // namespace

std::shared_ptr<rocksdb::Logger> open_info_log(const std::filesystem::path& directory) {
  return std::make_shared<InfoLog>(directory);
}

}  // namespace quarn::store::rocks
