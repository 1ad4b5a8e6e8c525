#pragma once
// Test support for the persistent store: a temporary directory removed with its contents,
// and direct access to a store's RocksDB database (to check the layout it wrote and to plant
// data that the store itself would never write).
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rocksdb/db.h>

#include "store/rocks/layout.h"

namespace quarn::store {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-rocks-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A store's database opened directly, every column family by name.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    std::vector<rocksdb::ColumnFamilyDescriptor> families;
    families.emplace_back(rocksdb::kDefaultColumnFamilyName, rocksdb::ColumnFamilyOptions());
    for (std::string_view name : rocks::COLUMN_FAMILIES) {
      families.emplace_back(std::string(name), rocks::family_options(name));
    }
    rocksdb::DBOptions options;
    options.create_if_missing = true;
    options.create_missing_column_families = true;
    std::vector<rocksdb::ColumnFamilyHandle*> handles;
    rocksdb::DB* db = nullptr;
    rocksdb::Status status = rocksdb::DB::Open(options, path.string(), families, &handles, &db);
    if (!status.ok()) {
      ADD_FAILURE() << status.ToString();
      return;
    }
    db_.reset(db);
    for (std::size_t i = 0; i < families.size(); ++i) handles_[families[i].name] = handles[i];
  }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  ~RawDb() {
    if (!db_) return;
    for (auto& [name, handle] : handles_) db_->DestroyColumnFamilyHandle(handle);
    db_->Close();
  }

  void put(const std::string& family, const std::string& key, const std::string& value) {
    ASSERT_TRUE(db_->Put(rocksdb::WriteOptions(), handles_.at(family), key, value).ok());
  }
  std::optional<std::string> get(const std::string& family, const std::string& key) {
    std::string value;
    if (!db_->Get(rocksdb::ReadOptions(), handles_.at(family), key, &value).ok()) return {};
    return value;
  }
  // Every key and value of a family, in key order.
  std::map<std::string, std::string> entries(const std::string& family) {
    std::map<std::string, std::string> out;
    rocksdb::ReadOptions options;
    options.total_order_seek = true;
    std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(options, handles_.at(family)));
    for (it->SeekToFirst(); it->Valid(); it->Next()) out[it->key().ToString()] = it->value().ToString();
    return out;
  }
  // The deletion markers that the table files of a family hold.
  std::uint64_t deletions(const std::string& family) {
    std::vector<rocksdb::LiveFileMetaData> files;
    db_->GetLiveFilesMetaData(&files);
    std::uint64_t markers = 0;
    for (const rocksdb::LiveFileMetaData& file : files) {
      if (file.column_family_name == family) markers += file.num_deletions;
    }
    return markers;
  }

 private:
  std::unique_ptr<rocksdb::DB> db_;
  std::map<std::string, rocksdb::ColumnFamilyHandle*> handles_;
};

// 8 big-endian bytes.
inline std::string be64(std::uint64_t v) {
  std::string out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  return out;
}

}  // namespace quarn::store
