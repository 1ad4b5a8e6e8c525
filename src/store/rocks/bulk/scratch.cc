/*
 * Provides the scratch directory inside a store and buffered sequential file access for the files
 * kept there. A caller obtains the directory first, then creates a writer, passes it bytes and
 * calls finish, and later opens the path with a reader. Both classes own a descriptor that moves
 * with the object, with -1 marking one that has been given away. Failed system calls mostly come
 * back as errors naming the operation and the path, while the removal helpers ignore failures.
 */
#include "store/rocks/bulk/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace quarn::store::rocks::bulk {

// The error number is a parameter because later calls, such as those building the message, may
// change errno.
StorageError file_error(std::string_view what, const std::filesystem::path& path, int error) {
  return StorageError::io(std::string(what) + " " + path.string() + ": " +
                          std::strerror(error));
}

StorageResult<std::filesystem::path> ingest_dir(const std::filesystem::path& store) {
  std::filesystem::path dir = store / INGEST_DIR_NAME;
  struct stat status;
  // lstat looks at the entry itself, where stat would follow a link and report its target.
  if (lstat(dir.c_str(), &status) == 0) {
    if (S_ISLNK(status.st_mode)) {
      return std::unexpected(StorageError::io("the scratch directory " + dir.string() +
                                              " is a symbolic link"));
    }
    if (!S_ISDIR(status.st_mode)) {
      return std::unexpected(StorageError::io("the scratch directory " + dir.string() +
                                              " is not a directory"));
    }
    return dir;
  }
  if (errno != ENOENT) return std::unexpected(file_error("inspecting", dir, errno));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(file_error("creating", dir, errno));
  }
  return dir;
}

void remove_ingest_dir(const std::filesystem::path& store) {
  std::error_code ec;
  std::filesystem::remove_all(store / INGEST_DIR_NAME, ec);
}

// The result is dropped, so a file that is already gone counts as removed.
void remove_scratch_file(const std::filesystem::path& file) { unlink(file.c_str()); }

// Writer.

StorageResult<ScratchWriter> ScratchWriter::create(const std::filesystem::path& path,
                                                   std::size_t buffer_size) {
  // O_TRUNC empties a leftover file of the same name, and O_NOFOLLOW makes the open fail if the
  // last path component is a symbolic link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(file_error("creating", path, errno));
  return ScratchWriter(fd, path, buffer_size);
}

ScratchWriter::ScratchWriter(int fd, std::filesystem::path path, std::size_t buffer_size)
    : fd_(fd), path_(std::move(path)), capacity_(buffer_size) {
  buffer_.reserve(capacity_);
}

ScratchWriter::ScratchWriter(ScratchWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_) {}

// Closes without draining: bytes still in the buffer are lost unless finish ran first.
ScratchWriter::~ScratchWriter() {
  if (fd_ >= 0) ::close(fd_);
}

StorageResult<void> ScratchWriter::drain() {
  const char* p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(file_error("writing", path_, errno));
    }
    // write may accept only part: if 3 of 10 bytes go out, the loop continues at the fourth with 7
    // left.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return {};
}

StorageResult<void> ScratchWriter::write(std::string_view bytes) {
  // With a capacity of 8 and 6 bytes waiting, 5 more drain the 6 and are then buffered, while 9
  // more drain the 6 and go straight out. An exact fit stays in the buffer until a later call.
  if (buffer_.size() + bytes.size() > capacity_) {
    if (!buffer_.empty()) {
      auto drained = drain();
      if (!drained) return drained;
    }
    if (bytes.size() >= capacity_) {
      buffer_.assign(bytes);
      return drain();
    }
  }
  buffer_.append(bytes);
  return {};
}

StorageResult<void> ScratchWriter::finish() {
  auto drained = drain();
  // Clearing fd_ before closing keeps the destructor from closing the same number again.
  int fd = std::exchange(fd_, -1);
  if (!drained) {
    ::close(fd);
    return drained;
  }
  if (::close(fd) != 0) return std::unexpected(file_error("closing", path_, errno));
  return {};
}

// Reader.

StorageResult<ScratchReader> ScratchReader::open(const std::filesystem::path& path,
                                                 std::size_t buffer_size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(file_error("opening", path, errno));
  struct stat status;
  if (fstat(fd, &status) != 0) {
    // close may overwrite errno, so the fstat error is saved first.
    int error = errno;
    ::close(fd);
    return std::unexpected(file_error("inspecting", path, error));
  }
  return ScratchReader(fd, path, static_cast<std::uint64_t>(status.st_size), buffer_size);
}

ScratchReader::ScratchReader(int fd, std::filesystem::path path, std::uint64_t size,
                             std::size_t buffer_size)
    : fd_(fd), path_(std::move(path)), size_(size), buffer_(buffer_size, '\0') {}

// The buffer position is held as offsets, so unread bytes remain readable after the move.
ScratchReader::ScratchReader(ScratchReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_),
      consumed_(other.consumed_),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_) {}

ScratchReader::~ScratchReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns fewer than n bytes only at the end of the file, and 0 once nothing is left. With a
// 4-byte buffer, a request for 6 copies 4, refills and copies 2. consumed_ grows only when the
// call succeeds.
StorageResult<std::size_t> ScratchReader::read(char* out, std::size_t n) {
  std::size_t total = 0;
  while (total < n) {
    if (begin_ == end_) {
      ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(file_error("reading", path_, errno));
      }
      if (got == 0) break;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    std::size_t take = std::min(n - total, end_ - begin_);
    std::memcpy(out + total, buffer_.data() + begin_, take);
    begin_ += take;
    total += take;
  }
  consumed_ += total;
  return total;
}

}  // namespace quarn::store::rocks::bulk
