#include "store/rocks/rocks_handle.h"

#include <set>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "store/rocks/layout.h"

namespace quarn::store::rocks {
namespace {

// The directories this process has open. RocksDB refuses a second open of a directory too,
// but with the text of its file lock; a registry lets the refusal say what happened.
struct OpenDirectories {
  absl::Mutex mutex;
  std::set<std::filesystem::path> held ABSL_GUARDED_BY(mutex);
};

// Never destroyed, so that a store closed while the process exits still finds it.
OpenDirectories& open_directories() {
  static OpenDirectories* directories = new OpenDirectories;
  return *directories;
}

std::filesystem::path directory_key(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

bool hold_directory(const std::filesystem::path& key) {
  OpenDirectories& directories = open_directories();
  absl::MutexLock lock(&directories.mutex);
  return directories.held.insert(key).second;
}

void release_directory(const std::filesystem::path& key) {
  OpenDirectories& directories = open_directories();
  absl::MutexLock lock(&directories.mutex);
  directories.held.erase(key);
}

}  // namespace

StorageError io_error(const rocksdb::Status& status) {
  return StorageError::io(status.ToString());
}

StorageResult<RocksHandle> RocksHandle::open(const std::filesystem::path& path) {
  std::vector<rocksdb::ColumnFamilyDescriptor> families;
  for (std::string_view name : COLUMN_FAMILIES) {
    families.emplace_back(std::string(name), family_options(name));
  }
  families.emplace_back(rocksdb::kDefaultColumnFamilyName, family_options(DEFAULT_FAMILY));
  std::filesystem::path key = directory_key(path);
  if (!hold_directory(key)) {
    return std::unexpected(StorageError::unsupported(
        "the store is already open: another Store of this process holds it; close that one "
        "first"));
  }
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  rocksdb::DB* db = nullptr;
  rocksdb::Status status =
      rocksdb::DB::Open(database_options(), path.string(), families, &handles, &db);
  if (!status.ok()) {
    release_directory(key);
    return std::unexpected(io_error(status));
  }
  RocksHandle database(std::unique_ptr<rocksdb::DB>(db), std::move(handles), path);
  database.held_key_ = std::move(key);
  return database;
}

RocksHandle::RocksHandle(std::unique_ptr<rocksdb::DB> db,
                   std::vector<rocksdb::ColumnFamilyHandle*> handles, std::filesystem::path path)
    : db_(std::move(db)), handles_(std::move(handles)), path_(std::move(path)) {
  for (std::size_t i = 0; i < COLUMN_FAMILIES.size() && i < handles_.size(); ++i) {
    by_name_.emplace(COLUMN_FAMILIES[i], handles_[i]);
  }
  if (handles_.size() > COLUMN_FAMILIES.size()) {
    by_name_.emplace(DEFAULT_FAMILY, handles_[COLUMN_FAMILIES.size()]);
  }
}

// The handles go before the database, which is then deleted and its directory released for a
// later open in this process; a moved-from RocksHandle holds no database and closes nothing.
RocksHandle::~RocksHandle() {
  if (!db_) return;
  for (rocksdb::ColumnFamilyHandle* handle : handles_) db_->DestroyColumnFamilyHandle(handle);
  db_->Close();
  db_.reset();
  release_directory(held_key_);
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
