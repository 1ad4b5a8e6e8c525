#pragma once
// A disk that fills on demand, under every store the test binary opens once it is installed:
// while it is full, each append to a file the test picked (by its name) fails with RocksDB's
// "no space" error, as write() fails on a full disk. Files are still made and renamed, as on a
// full disk, where an empty file still takes no room. A disk that fills mid-write writes the
// first half of the append it refuses, as write() does when the disk fills part-way through.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <rocksdb/file_system.h>

#include "store/rocks/env_test_hook.h"

namespace quarn::store {

class FillingFileSystem final : public rocksdb::FileSystemWrapper {
 public:
  using Picked = std::function<bool(std::string_view name)>;

  // The one of the process, installed at the first call (while no store is open).
  static FillingFileSystem& installed() {
    static FillingFileSystem* const made = [] {
      auto file_system = std::make_shared<FillingFileSystem>();
      rocks::use_file_system_in_tests(file_system);
      return file_system.get();  // the environment keeps it for good
    }();
    return *made;
  }

  FillingFileSystem() : FileSystemWrapper(rocksdb::FileSystem::Default()) {}
  const char* Name() const override { return "FillingFileSystem"; }

  // From now on, appends to the files whose name (without the directory) `picked` accepts
  // fail; all files when none is given. `mid_write`: each refused append writes its first half.
  void fill(Picked picked = {}, bool mid_write = false) {
    std::lock_guard lock(mutex_);
    picked_ = picked ? std::move(picked) : [](std::string_view) { return true; };
    full_ = true;
    mid_write_ = mid_write;
    refused_ = 0;
  }
  void free() {
    std::lock_guard lock(mutex_);
    full_ = false;
  }
  // The appends refused since the disk last filled.
  std::size_t refused() const { return refused_.load(); }

  rocksdb::IOStatus NewWritableFile(const std::string& name, const rocksdb::FileOptions& options,
                                    std::unique_ptr<rocksdb::FSWritableFile>* file,
                                    rocksdb::IODebugContext* debug) override {
    rocksdb::IOStatus status = target()->NewWritableFile(name, options, file, debug);
    if (status.ok()) *file = std::make_unique<File>(std::move(*file), *this, name);
    return status;
  }
  rocksdb::IOStatus ReopenWritableFile(const std::string& name,
                                       const rocksdb::FileOptions& options,
                                       std::unique_ptr<rocksdb::FSWritableFile>* file,
                                       rocksdb::IODebugContext* debug) override {
    rocksdb::IOStatus status = target()->ReopenWritableFile(name, options, file, debug);
    if (status.ok()) *file = std::make_unique<File>(std::move(*file), *this, name);
    return status;
  }
  rocksdb::IOStatus ReuseWritableFile(const std::string& name, const std::string& old,
                                      const rocksdb::FileOptions& options,
                                      std::unique_ptr<rocksdb::FSWritableFile>* file,
                                      rocksdb::IODebugContext* debug) override {
    rocksdb::IOStatus status = target()->ReuseWritableFile(name, old, options, file, debug);
    if (status.ok()) *file = std::make_unique<File>(std::move(*file), *this, name);
    return status;
  }

 private:
  class File final : public rocksdb::FSWritableFileOwnerWrapper {
   public:
    File(std::unique_ptr<rocksdb::FSWritableFile> file, FillingFileSystem& disk,
         const std::string& path)
        : FSWritableFileOwnerWrapper(std::move(file)),
          disk_(disk),
          name_(path.substr(path.find_last_of('/') + 1)) {}

    rocksdb::IOStatus Append(const rocksdb::Slice& data, const rocksdb::IOOptions& options,
                             rocksdb::IODebugContext* debug) override {
      if (disk_.refuses(name_)) return refuse(data, options, debug);
      return FSWritableFileOwnerWrapper::Append(data, options, debug);
    }
    rocksdb::IOStatus Append(const rocksdb::Slice& data, const rocksdb::IOOptions& options,
                             const rocksdb::DataVerificationInfo& info,
                             rocksdb::IODebugContext* debug) override {
      if (disk_.refuses(name_)) return refuse(data, options, debug);
      return FSWritableFileOwnerWrapper::Append(data, options, info, debug);
    }
    rocksdb::IOStatus PositionedAppend(const rocksdb::Slice& data, std::uint64_t offset,
                                       const rocksdb::IOOptions& options,
                                       rocksdb::IODebugContext* debug) override {
      if (disk_.refuses(name_)) return rocksdb::IOStatus::NoSpace("injected", name_);
      return FSWritableFileOwnerWrapper::PositionedAppend(data, offset, options, debug);
    }
    rocksdb::IOStatus PositionedAppend(const rocksdb::Slice& data, std::uint64_t offset,
                                       const rocksdb::IOOptions& options,
                                       const rocksdb::DataVerificationInfo& info,
                                       rocksdb::IODebugContext* debug) override {
      if (disk_.refuses(name_)) return rocksdb::IOStatus::NoSpace("injected", name_);
      return FSWritableFileOwnerWrapper::PositionedAppend(data, offset, options, info, debug);
    }

   private:
    rocksdb::IOStatus refuse(const rocksdb::Slice& data, const rocksdb::IOOptions& options,
                             rocksdb::IODebugContext* debug) {
      if (disk_.mid_write_ && data.size() > 1) {
        (void)FSWritableFileOwnerWrapper::Append(rocksdb::Slice(data.data(), data.size() / 2),
                                                 options, debug);
      }
      return rocksdb::IOStatus::NoSpace("injected", name_);
    }

    FillingFileSystem& disk_;
    std::string name_;
  };

  bool refuses(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!full_ || !picked_(name)) return false;
    ++refused_;
    return true;
  }

  std::mutex mutex_;
  bool full_ = false;
  std::atomic<bool> mid_write_ = false;
  Picked picked_;
  std::atomic<std::size_t> refused_ = 0;
};

}  // namespace quarn::store
