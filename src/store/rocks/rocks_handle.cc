#include "store/rocks/rocks_handle.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include <rocksdb/listener.h>

#include "store/rocks/info_log.h"
#include "store/rocks/layout.h"
#include "store/rocks/store_directory.h"
#include "util/allocation_reserve.h"
#include "util/debug_string.h"
#include "util/dir_entries.h"
#include "util/error.h"

namespace quarn::store::rocks {
namespace {

// The highest error number the system gives (EHWPOISON on Linux).
constexpr int LAST_ERROR_NUMBER = 133;

// A directory as the file system knows it: every path to it (another spelling, a symlink, a
// bind mount, a new name after a rename) gives the same pair.
struct DirectoryId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const DirectoryId&) const = default;
};

// The directories this process has open, each with the process that opened it. RocksDB's own
// file lock does not keep one process from opening a directory twice under two names, and its
// refusal of the same name carries the lock's text; this list refuses both and says why. A
// child made by fork() inherits its parent's entries, which keep it out of the parent's
// directories. A fork holds the list's lock from before it copies the process until after.
struct OpenDirectories {
  std::mutex mutex;
  std::map<DirectoryId, pid_t> held;
};

// Never destroyed, so that a store closed while the process exits still finds it.
OpenDirectories& open_directories() {
  static OpenDirectories* directories = [] {
    auto* made = new OpenDirectories;
    pthread_atfork([] { open_directories().mutex.lock(); },
                   [] { open_directories().mutex.unlock(); },
                   [] { open_directories().mutex.unlock(); });
    return made;
  }();
  return *directories;
}

StorageResult<DirectoryId> directory_id(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    int error = errno;
    return std::unexpected(StorageError::io(std::strerror(error), error));
  }
  return DirectoryId{info.st_dev, info.st_ino};
}

StorageResult<void> hold_directory(const DirectoryId& id) {
  OpenDirectories& directories = open_directories();
  std::lock_guard lock(directories.mutex);
  auto [entry, inserted] = directories.held.try_emplace(id, getpid());
  if (inserted) return {};
  if (entry->second == getpid()) {
    return std::unexpected(StorageError::unsupported(
        "the store is already open: another Store of this process holds it; close that one "
        "first",
        EBUSY));
  }
  return std::unexpected(StorageError::unsupported(
      "the store was open in the parent process when this process forked; a child process "
      "cannot open it",
      EBUSY));
}

void release_directory(const DirectoryId& id) {
  OpenDirectories& directories = open_directories();
  std::lock_guard lock(directories.mutex);
  auto entry = directories.held.find(id);
  if (entry != directories.held.end() && entry->second == getpid()) directories.held.erase(entry);
}

// Whether another process holds the lock of the store in `path`. Only asked when no Store of
// this process holds the directory: closing the probe's descriptor would release a lock this
// process held on the file.
bool locked_by_another_process(const std::filesystem::path& path) {
  int fd = ::open((path / "LOCK").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

StorageError held_elsewhere() {
  return StorageError::unsupported("the store is open in another process", EBUSY);
}

// Removes the options files that opens killed while writing one left behind. RocksDB writes
// its options to OPTIONS-<number>.dbtmp and renames that once written; an open renames its own
// before it returns, and only a call on the open database (never a background job) writes
// another. So right after an open, under the directory's lock, any there is stale.
void remove_unfinished_options_files(const std::filesystem::path& path) {
  std::error_code error;
  std::vector<std::filesystem::path> stale;
  util::for_each_entry(path, [&](const std::filesystem::path& file) {
    if (unfinished_options_file(file.filename().string())) stale.push_back(file);
    return true;
  });
  for (const std::filesystem::path& file : stale) std::filesystem::remove(file, error);
}

}  // namespace

// The operating system's error number behind a failed RocksDB call, 0 when there is none:
// RocksDB keeps its own code for a full disk and a missing file, and ends the text of any
// other failed file operation with the system's text for the number. A refusal of memory (the
// block cache's entry for a block read, checked_cache.h) is ENOMEM.
int error_number(const rocksdb::Status& status) {
  if (status.IsNoSpace()) return ENOSPC;
  if (status.IsMemoryLimit()) return ENOMEM;
  if (status.IsPathNotFound()) return ENOENT;
  if (!status.IsIOError()) return 0;
  const std::string whole = status.ToString();
  std::string_view text = whole;
  for (int number = 1; number <= LAST_ERROR_NUMBER; ++number) {
    const char* reason = ::strerrordesc_np(number);
    if (reason == nullptr) continue;
    std::string_view said(reason);
    if (text.size() > said.size() + 2 && text.ends_with(said) &&
        text.substr(text.size() - said.size() - 2, 2) == ": ") {
      return number;
    }
  }
  return 0;
}

StorageError io_error(const rocksdb::Status& status) {
  return StorageError::io(status.ToString(), error_number(status));
}

namespace {

// Tells the store that RocksDB stopped its database: called (on whatever thread met the
// error) before RocksDB refuses writes, so that the next write request reopens the database.
class StopListener final : public rocksdb::EventListener {
 public:
  explicit StopListener(std::shared_ptr<std::atomic<bool>> stopped) : stopped_(std::move(stopped)) {}
  const char* Name() const override { return "QuarnStopListener"; }
  void OnBackgroundError(rocksdb::BackgroundErrorReason, rocksdb::Status* error) override {
    if (error != nullptr && !error->ok()) *stopped_ = true;
  }

 private:
  std::shared_ptr<std::atomic<bool>> stopped_;
};

}  // namespace

StorageResult<RocksHandle> RocksHandle::open(const std::filesystem::path& path) {
  QUARN_TRY(DirectoryId id, directory_id(path));
  QUARN_CHECK(hold_directory(id));
  RocksHandle database(path);
  database.held_ = std::make_unique<HeldDirectory>(HeldDirectory{id.device, id.inode});
  QUARN_TRY(const bool holds_a_store, check_holds_a_store_or_nothing(path));
  // Asked before the info log starts anew, which renames the holder's LOG.
  if (locked_by_another_process(path)) return std::unexpected(held_elsewhere());
  if (holds_a_store) release_preallocated_blocks(path);
  StorageResult<void> opened = database.open_database(/*read_only=*/false);
  if (!opened) {
    if (locked_by_another_process(path)) return std::unexpected(held_elsewhere());
    // A store on a full disk opens for reading (its writes fail as the disk is full until it
    // has room again, when the next write opens the database anew, as recover() does).
    if (!holds_a_store || opened.error().error_number() != ENOSPC ||
        !database.open_database(/*read_only=*/true)) {
      return std::unexpected(std::move(opened.error()));
    }
    return database;
  }
  remove_unfinished_options_files(path);
  return database;
}

rocksdb::Status RocksHandle::refused_for_reading_only() const {
  std::lock_guard lock(failures_->mutex);
  if (!failures_->last.ok()) return failures_->last;
  return rocksdb::Status::NoSpace("the store is open for reading only until the disk has room");
}

namespace {

// Takes (F_WRLCK) or lets go of (F_UNLCK) the lock of the open file description `fd`; false
// when another process holds the file.
bool lock_description(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  int done;
  do {
    done = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (done != 0 && errno == EINTR);
  return done == 0;
}

}  // namespace

RocksHandle::ReadOnlyLock::~ReadOnlyLock() {
  if (fd >= 0) ::close(fd);
}

StorageResult<void> RocksHandle::open_database(bool read_only) {
  // From the first open on, an allocation in RocksDB's frames that malloc refuses is served
  // from a reserve in place of the std::bad_alloc that RocksDB cannot survive.
  util::guard_library_frames(reinterpret_cast<const void*>(&rocksdb::Env::Default));
  if (!read_only && read_only_lock_->fd >= 0) (void)lock_description(read_only_lock_->fd, F_UNLCK);
  if (read_only) {
    int& fd = read_only_lock_->fd;
    if (fd < 0) fd = ::open((path_ / "LOCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || !lock_description(fd, F_WRLCK)) return std::unexpected(held_elsewhere());
  }
  std::vector<rocksdb::ColumnFamilyDescriptor> families;
  for (std::string_view name : COLUMN_FAMILIES) {
    families.emplace_back(std::string(name), family_options(name));
  }
  families.emplace_back(rocksdb::kDefaultColumnFamilyName, family_options(DEFAULT_FAMILY));
  QUARN_TRY(rocksdb::DBOptions options, database_options(count_files(path_, ".sst")));
  options.info_log = open_info_log(path_);
  options.listeners.push_back(std::make_shared<StopListener>(
      std::shared_ptr<std::atomic<bool>>(failures_, &failures_->stopped)));
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  rocksdb::DB* db = nullptr;
  rocksdb::Status status;
  try {
    status = read_only ? rocksdb::DB::OpenForReadOnly(options, path_.string(), families,
                                                      &handles, &db)
                       : rocksdb::DB::Open(options, path_.string(), families, &handles, &db);
  } catch (const std::system_error& refused) {
    // A thread RocksDB could not start after all (the room counted before the open was taken
    // meanwhile): the database it was opening stays half made, its lock on the directory held.
    return std::unexpected(StorageError::io(
        std::string("the system refused a thread the store needs: ") + refused.what(),
        refused.code().value()));
  }
  if (!status.ok()) {
    {
      // Why the database is not open for writing: the reason of every write until it is.
      std::lock_guard lock(failures_->mutex);
      failures_->last = status;
    }
    // The directory is there: a file the store's own files name and that is missing (the
    // manifest its CURRENT file names) makes a corrupt store, which has no error number.
    if (error_number(status) == ENOENT) return std::unexpected(StorageError::io(status.ToString()));
    return std::unexpected(io_error(status));
  }
  db_.reset(db);
  handles_ = std::move(handles);
  for (std::size_t i = 0; i < COLUMN_FAMILIES.size() && i < handles_.size(); ++i) {
    by_name_.emplace(COLUMN_FAMILIES[i], handles_[i]);
  }
  if (handles_.size() > COLUMN_FAMILIES.size()) {
    by_name_.emplace(DEFAULT_FAMILY, handles_[COLUMN_FAMILIES.size()]);
  }
  failures_->stopped = read_only;
  read_only_ = read_only;
  return {};
}

void RocksHandle::close_database() {
  if (!db_) return;
  by_name_.clear();
  for (rocksdb::ColumnFamilyHandle* handle : handles_) db_->DestroyColumnFamilyHandle(handle);
  handles_.clear();
  db_->Close();
  db_.reset();
}

StorageResult<void> RocksHandle::reopen() {
  close_database();
  StorageResult<void> opened = open_database(/*read_only=*/false);
  if (opened) {
    remove_unfinished_options_files(path_);
    return {};
  }
  // Reads go on from the files as they are; the open replays the logs into memory and writes
  // nothing. RocksDB's lock is not held meanwhile, but this process's list of open directories
  // still keeps its other stores out.
  (void)open_database(/*read_only=*/true);
  return opened;
}

RocksHandle::RocksHandle(std::filesystem::path path) : path_(std::move(path)) {}

// The handles go before the database, which is then deleted and its directory released for a
// later open in this process; a moved-from RocksHandle holds no database and closes nothing.
RocksHandle::~RocksHandle() {
  close_database();
  if (held_) release_directory(DirectoryId{held_->device, held_->inode});
}

rocksdb::Status RocksHandle::explained(const rocksdb::Status& status) const {
  std::lock_guard lock(failures_->mutex);
  rocksdb::Status& last = failures_->last;
  if (status.ok()) {
    last = rocksdb::Status::OK();
  } else if (error_number(status) != 0) {
    last = status;
  } else if (status.IsIOError() && !last.ok()) {
    return last;
  }
  return status;
}

rocksdb::Status RocksHandle::flush(rocksdb::ColumnFamilyHandle* family) const {
  return write([&] {
    rocksdb::FlushOptions options;
    options.wait = true;
    return db_->Flush(options, family);
  });
}

StorageResult<rocksdb::ColumnFamilyHandle*> RocksHandle::column_family(
    std::string_view name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) {
    return std::unexpected(
        StorageError::corruption("column family " + std::string(name) + " is missing"));
  }
  return it->second;
}

}  // namespace quarn::store::rocks
