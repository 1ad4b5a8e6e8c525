/*
 * Opens a RocksDB database with a fixed list of column families and finds their handles by name.
 * Database::open builds the descriptors and passes the raw handles to the constructor, which takes
 * them over and pairs them with names by position. Lookups then read that map until the destructor
 * releases the handles and closes the database.
 */
#include "store/rocks/database.h"

#include "store/rocks/layout.h"

namespace quarn::store::rocks {

StorageError io_error(const rocksdb::Status& status) {
  return StorageError::io(status.ToString());
}

StorageResult<Database> Database::open(const std::filesystem::path& path) {
  std::vector<rocksdb::ColumnFamilyDescriptor> families;
  for (std::string_view name : COLUMN_FAMILIES) {
    families.emplace_back(std::string(name), family_options(name));
  }
  // The default family goes last, so its handle lands at index COLUMN_FAMILIES.size(), where the
  // constructor looks for it.
  families.emplace_back(rocksdb::kDefaultColumnFamilyName, family_options(DEFAULT_FAMILY));
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  rocksdb::DB* db = nullptr;
  rocksdb::Status status =
      rocksdb::DB::Open(database_options(), path.string(), families, &handles, &db);
  if (!status.ok()) return std::unexpected(io_error(status));
  return Database(std::unique_ptr<rocksdb::DB>(db), std::move(handles), path);
}

Database::Database(std::unique_ptr<rocksdb::DB> db,
                   std::vector<rocksdb::ColumnFamilyHandle*> handles, std::filesystem::path path)
    : db_(std::move(db)), handles_(std::move(handles)), path_(std::move(path)) {
  // RocksDB returns the handles in the order of the descriptors, so index i here must mean the
  // same family as in open's loop.
  for (std::size_t i = 0; i < COLUMN_FAMILIES.size() && i < handles_.size(); ++i) {
    by_name_.emplace(COLUMN_FAMILIES[i], handles_[i]);
  }
  if (handles_.size() > COLUMN_FAMILIES.size()) {
    by_name_.emplace(DEFAULT_FAMILY, handles_[COLUMN_FAMILIES.size()]);
  }
}

// The handles go before the database, which db_ then deletes; a moved-from Database holds
// no database and closes nothing.
Database::~Database() {
  if (!db_) return;
  for (rocksdb::ColumnFamilyHandle* handle : handles_) db_->DestroyColumnFamilyHandle(handle);
  db_->Close();
}

StorageResult<rocksdb::ColumnFamilyHandle*> Database::column_family(std::string_view name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) {
    return std::unexpected(
        StorageError::corruption("column family " + std::string(name) + " is missing"));
  }
  return it->second;
}

}  // namespace quarn::store::rocks
