#pragma once
// The scratch directory of a bulk load, "quarn-ingest" inside the store directory, and the
// buffered files written into it. The directory must be a real directory (never a link),
// is private to the owner, and its files are opened without following links: the run files
// hold every term of the loaded data.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/storage_error.h"

namespace quarn::store::rocks::bulk {

inline constexpr std::string_view INGEST_DIR_NAME = "quarn-ingest";

// The scratch directory of the store in `store`, created (mode 0700) when missing; an entry
// of that name that is a link or not a directory is an Io error.
StorageResult<std::filesystem::path> ingest_dir(const std::filesystem::path& store);
// Removes the scratch directory with everything in it, following no link; errors ignored.
void remove_ingest_dir(const std::filesystem::path& store);
// Removes one scratch file; errors ignored.
void remove_scratch_file(const std::filesystem::path& file);

// The error of a failed system call on a scratch file: Io with the call, path and reason.
StorageError file_error(std::string_view what, const std::filesystem::path& path, int error);

// A new file written through a buffer. finish() flushes and closes it and reports every
// failure, the close's included; dropping an unfinished writer closes the file silently.
class ScratchWriter {
 public:
  static StorageResult<ScratchWriter> create(const std::filesystem::path& path,
                                             std::size_t buffer_size = 8192);
  ScratchWriter(ScratchWriter&& other) noexcept;
  ScratchWriter& operator=(ScratchWriter&&) = delete;
  ~ScratchWriter();

  StorageResult<void> write(std::string_view bytes);
  StorageResult<void> finish();

 private:
  ScratchWriter(int fd, std::filesystem::path path, std::size_t buffer_size);
  StorageResult<void> drain();

  int fd_;
  std::filesystem::path path_;
  std::string buffer_;
  std::size_t capacity_;
};

// A file read through a buffer; knows how many bytes are left.
class ScratchReader {
 public:
  static StorageResult<ScratchReader> open(const std::filesystem::path& path,
                                           std::size_t buffer_size);
  ScratchReader(ScratchReader&& other) noexcept;
  ScratchReader& operator=(ScratchReader&&) = delete;
  ~ScratchReader();

  // Reads up to `n` bytes into `out`; fewer only at the end of the file.
  StorageResult<std::size_t> read(char* out, std::size_t n);
  // Bytes not yet returned by read.
  std::uint64_t remaining() const { return size_ - consumed_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  ScratchReader(int fd, std::filesystem::path path, std::uint64_t size, std::size_t buffer_size);

  int fd_;
  std::filesystem::path path_;
  std::uint64_t size_;
  std::uint64_t consumed_ = 0;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace quarn::store::rocks::bulk
