#pragma once
// RocksHandle: an open RocksDB database with one handle per column family of the layout. It
// owns the handles and closes the database when it goes away, which also releases the lock
// on the directory.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <rocksdb/db.h>

#include "store/storage_error.h"

namespace quarn::store::rocks {

// A failed RocksDB call as an Io error carrying RocksDB's text.
StorageError io_error(const rocksdb::Status& status);

class RocksHandle {
 public:
  // Opens (creating when missing) the database in an existing directory with the 13 column
  // families of the layout and the default one. Refused, with a text that says why, while a
  // Store of this process holds the directory under any name, while another process holds it,
  // and when the directory holds files but no store.
  static StorageResult<RocksHandle> open(const std::filesystem::path& path);

  RocksHandle(RocksHandle&& other) noexcept = default;
  RocksHandle& operator=(RocksHandle&&) = delete;
  ~RocksHandle();

  rocksdb::DB& db() const { return *db_; }
  // Runs `write` (a call of db() that changes the store, returning its status), and once more
  // when it failed with an I/O error and the database then resumes. After a failed write of
  // its log, tables or manifest (a full disk, above all) RocksDB refuses every write until it
  // is resumed, which succeeds once the disk has room again: the first write after that
  // succeeds. Otherwise the write's own error is returned.
  template <class Write>
  rocksdb::Status write(Write&& write) const {
    hold_a_memtable_key();
    return resumed(write, /*hold=*/true);
  }
  // Waits for a flush of the family's memtables, resumed as write() is. It leaves them empty:
  // a store flushed as it closes has nothing left for RocksDB's close to write.
  rocksdb::Status flush(rocksdb::ColumnFamilyHandle* family) const;
  // The handle of a column family, or Corruption "column family {} is missing".
  StorageResult<rocksdb::ColumnFamilyHandle*> column_family(std::string_view name) const;
  const std::filesystem::path& path() const { return path_; }
  // Whether the database takes table files (an ingestion): not once a write failed since the
  // open and the database was resumed, refused then with that write's error. RocksDB 7.8 keeps
  // a resumed database marked as stopped: its flushes then return before they are done, and an
  // ingestion takes table-file number 0 and ends the process (an assertion). Only a new open
  // clears the mark.
  StorageResult<void> check_takes_table_files() const;

 private:
  // Writes a key into the default family's memtable, without the log, when it holds none.
  // RocksDB resumes on a new write-ahead log only when some memtable holds a key, and its file
  // writer ends the process (a build with assertions) at the next append to a file whose write
  // failed: resumed after a failed write of the log while every memtable was empty (just after
  // an open or a flush), the database would append to that log again.
  void hold_a_memtable_key() const;
  template <class Write>
  rocksdb::Status resumed(Write& write, bool hold) const {
    rocksdb::Status status = write();
    if (!status.ok() && status.IsIOError() && db_->Resume().ok()) {
      note_resumed(status);
      if (hold) hold_a_memtable_key();
      status = write();
    }
    return explained(status);
  }
  // `status`; for an I/O error without a reason, the last failure since the last success that
  // gave one. RocksDB refuses a file whose write failed before with a text of its own ("Seen
  // error. Skip writing buffer."), and the reason is the earlier failure's: a full disk, above
  // all.
  rocksdb::Status explained(const rocksdb::Status& status) const;
  // Keeps the first failure the database was resumed after (check_takes_table_files).
  void note_resumed(const rocksdb::Status& failure) const;

  RocksHandle(std::unique_ptr<rocksdb::DB> db, std::vector<rocksdb::ColumnFamilyHandle*> handles,
           std::filesystem::path path);

  std::unique_ptr<rocksdb::DB> db_;
  std::vector<rocksdb::ColumnFamilyHandle*> handles_;
  absl::flat_hash_map<std::string_view, rocksdb::ColumnFamilyHandle*> by_name_;
  std::filesystem::path path_;
  // The last failed write that gave its reason, since the last write that succeeded, and the
  // first failure the database was resumed after since the open.
  struct Failures {
    std::mutex mutex;
    rocksdb::Status last;
    rocksdb::Status resumed_after;
  };
  std::unique_ptr<Failures> failures_ = std::make_unique<Failures>();
  // The directory's entry in the list of this process's open directories.
  struct HeldDirectory {
    dev_t device = 0;
    ino_t inode = 0;
  };
  HeldDirectory held_;
};

}  // namespace quarn::store::rocks
