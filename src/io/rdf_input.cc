/*
 * Byte readers here are layered: each source owns the one beneath it and pulls from it on demand,
 * so dropping the outermost closes the descriptor at the bottom. A read may return fewer bytes
 * than asked for, zero marks the end of the input, and an error passes up the chain unchanged.
 * Opening a path checks it first, then stacks a small file buffer, a gzip decoder when the name
 * calls for one, and a larger buffer on top.
 */
#include "io/rdf_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/rdf_format.h"
#include "io/read_stop.h"

namespace quarn::io {
namespace {

constexpr std::size_t FILE_BUFFER = 8 * 1024;
constexpr std::size_t INPUT_BUFFER = 64 * 1024;

// A file, or a stream (a FIFO, a pipe, a socket, a terminal): a stream is waited on in slices,
// so that a thread whose reading is called off stops waiting (read_stop.h).
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    struct stat info {};
    // If fstat fails, stream_ stays false and the descriptor is read directly, without waiting in
    // slices.
    stream_ = ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
  }
  ~FileSource() override { ::close(fd_); }

  std::expected<std::size_t, ReadError> read(char* out, std::size_t size) override {
    // Another round follows an expired wait slice or an interrupted call; regular files and block
    // devices skip the poll.
    for (;;) {
      if (stream_) {
        pollfd ready{fd_, POLLIN, 0};
        int n = ::poll(&ready, 1, static_cast<int>(READ_WAIT_SLICE.count()));
        // Tested before poll's result, so a stop takes effect even when bytes are ready, and at
        // the latest after one slice.
        if (reading_stopped()) return std::unexpected(ReadError{"the reading was called off"});
        if (n == 0 || (n < 0 && errno == EINTR)) continue;
        if (n < 0) return std::unexpected(ReadError{std::strerror(errno)});
      }
      ssize_t n = ::read(fd_, out, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(ReadError{std::strerror(errno)});
    }
  }

 private:
  int fd_;
  bool stream_ = false;
};

class BufferedSource final : public ByteSource {
 public:
  BufferedSource(RdfInput inner, std::size_t capacity)
      : inner_(std::move(inner)), buffer_(capacity) {}

  std::expected<std::size_t, ReadError> read(char* out, std::size_t size) override {
    // The buffer is refilled only once it is empty, so a request can be answered short: with 10
    // bytes left, asking for 100 yields 10.
    if (begin_ == end_) {
      // This is how stacked buffers avoid a double copy: a 64 KiB buffer refilling from the 8 KiB
      // one below it reads straight into its own storage.
      if (size >= buffer_.size()) return inner_->read(out, size);
      auto n = inner_->read(buffer_.data(), buffer_.size());
      if (!n) return n;
      begin_ = 0;
      // At the end of the input this sets both positions to 0, so the call returns 0 and the next
      // one asks the inner source again.
      end_ = *n;
    }
    std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, n);
    begin_ += n;
    return n;
  }

 private:
  RdfInput inner_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

class ByteOrderMarkSkipper final : public ByteSource {
 public:
  explicit ByteOrderMarkSkipper(RdfInput inner) : inner_(std::move(inner)) {}

  std::expected<std::size_t, ReadError> read(char* out, std::size_t size) override {
    if (!started_) {
      // The first three bytes decide; a short read may hand them over one at a time.
      while (held_ < sizeof head_) {
        auto n = inner_->read(head_ + held_, sizeof head_ - held_);
        // The bytes already held are kept and started_ stays false, so a later call would resume
        // the check where it stopped.
        if (!n) return n;
        // An input shorter than three bytes cannot hold the mark; whatever was read is handed out
        // below.
        if (*n == 0) break;
        held_ += *n;
      }
      started_ = true;
      if (held_ == sizeof head_ && std::memcmp(head_, "\xEF\xBB\xBF", sizeof head_) == 0) held_ = 0;
    }
    // Bytes that were not a mark come out before the inner source is read again: with a size of 2,
    // the three held bytes leave as 2, then 1.
    if (given_ < held_) {
      std::size_t n = std::min(size, held_ - given_);
      std::memcpy(out, head_ + given_, n);
      given_ += n;
      return n;
    }
    return inner_->read(out, size);
  }

 private:
  RdfInput inner_;
  char head_[3];
  std::size_t held_ = 0;
  std::size_t given_ = 0;
  bool started_ = false;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

  std::expected<std::size_t, ReadError> read(char* out, std::size_t size) override {
    // pos_ never passes the size, so the subtraction cannot wrap; at the end it gives 0.
    std::size_t n = std::min(size, bytes_->size() - pos_);
    std::memcpy(out, bytes_->data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  // Shared and read-only: several sources can read the same bytes, each at its own position.
  std::shared_ptr<const std::string> bytes_;
  std::size_t pos_ = 0;
};

// On success the caller owns the returned descriptor and must close it.
std::expected<int, OpenError> open_read_only(std::string_view path) {
  auto failure = [&](std::string_view reason, int error_number) {
    return std::unexpected(OpenError{"opening " + std::string(path) + ": " + std::string(reason),
                                     error_number, std::string(reason)});
  };
  auto system_failure = [&](int error_number) {
    return failure(std::strerror(error_number), error_number);
  };
  // A NUL byte would cut the name short at the system call: a different file than the one named.
  if (path.find('\0') != std::string_view::npos)
    return failure("file name contained an unexpected NUL byte", 0);
  // A string_view need not end in a NUL byte, which the system call requires.
  std::string name(path);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_failure(errno);
  // A directory opens, but fails at the first read: refuse it here, as the file it is not.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return system_failure(EISDIR);
  }
  return fd;
}

}  // namespace

RdfInput buffered(RdfInput inner, std::size_t capacity) {
  return std::make_unique<BufferedSource>(std::move(inner), capacity);
}

RdfInput without_byte_order_mark(RdfInput inner) {
  return std::make_unique<ByteOrderMarkSkipper>(std::move(inner));
}

RdfInput memory_input(std::string bytes) {
  return memory_input(std::make_shared<const std::string>(std::move(bytes)));
}

RdfInput memory_input(std::shared_ptr<const std::string> bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

std::expected<RdfInput, OpenError> open_plain_input(std::string_view path) {
  auto fd = open_read_only(path);
  if (!fd) return std::unexpected(fd.error());
  // From here the FileSource owns the descriptor and closes it.
  return buffered(std::make_unique<FileSource>(*fd), FILE_BUFFER);
}

std::expected<RdfInput, OpenError> open_rdf_input(std::string_view path) {
  auto file = open_plain_input(path);
  if (!file) return file;
  RdfInput input = std::move(*file);
  // The name alone decides, not the content: gzip data under another name reaches the parser still
  // compressed.
  if (strip_gzip_suffix(path).second) input = gzip_decoder(std::move(input));
  return buffered(std::move(input), INPUT_BUFFER);
}

}  // namespace quarn::io
