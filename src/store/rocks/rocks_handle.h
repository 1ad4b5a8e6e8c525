#pragma once
// RocksHandle: an open RocksDB database with one handle per column family of the layout. It
// owns the handles and closes the database when it goes away, which also releases the lock
// on the directory.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <rocksdb/db.h>

#include "store/storage_error.h"
#include "util/hash_tables.h"

namespace quarn::store::rocks {

// A failed RocksDB call as an Io error carrying RocksDB's text.
StorageError io_error(const rocksdb::Status& status);

class RocksHandle {
 public:
  // Opens (creating when missing) the database in an existing directory with the 13 column
  // families of the layout and the default one. Refused, with a text that says why, while a
  // Store of this process holds the directory under any name, while another process holds it,
  // and when the directory holds files but no store. A store whose open meets a full disk is
  // opened for reading only, stopped() from the start, as reopen() leaves it.
  static StorageResult<RocksHandle> open(const std::filesystem::path& path);

  RocksHandle(RocksHandle&& other) noexcept = default;
  RocksHandle& operator=(RocksHandle&&) = delete;
  ~RocksHandle();

  rocksdb::DB& db() const { return *db_; }
  // Runs `write` (a call of db() that changes the store, returning its status). A failed
  // write of its log, tables or manifest (a full disk, above all) stops the database: it
  // refuses every write from then on, and stopped() says so until reopen().
  // On a database opened for reading only (a full disk), every write fails as the open did.
  template <class Write>
  rocksdb::Status write(Write&& write) const {
    if (read_only_) return refused_for_reading_only();
    rocksdb::Status status = write();
    if (status.IsIOError()) failures_->stopped = true;
    return explained(status);
  }
  // Waits for a flush of the family's memtables. It leaves them empty: a store flushed as it
  // closes has nothing left for RocksDB's close to write.
  rocksdb::Status flush(rocksdb::ColumnFamilyHandle* family) const;
  // The handle of a column family, or Corruption "column family {} is missing".
  StorageResult<rocksdb::ColumnFamilyHandle*> column_family(std::string_view name) const;
  const std::filesystem::path& path() const { return path_; }
  // Whether a failed write, flush or background job stopped the database since it was opened.
  // RocksDB's own way back, DB::Resume, is not taken: in RocksDB 7.8 a flush job that starts
  // after the failure returns without taking its request from the queue, and the flush that
  // Resume then waits for never runs (the call waits for good); a resumed database also stays
  // marked as stopped, and its next ingestion ends the process (table-file number 0).
  bool stopped() const { return failures_->stopped; }
  // Closes the database and opens it again, as a new open of the store would: its logs are
  // replayed, so that it holds every write that returned, and it takes writes again. Called
  // only while nothing reads the database (no iterator, snapshot or family handle of it is
  // held). When the open fails (the disk is still full) the database is opened for reading
  // only, so that reads go on, stopped() stays true, and the open's error is returned; when
  // that fails too, the store has no database left, and readable() is false.
  StorageResult<void> reopen();
  bool readable() const { return db_ != nullptr; }

 private:
  // The failure of the open that left the database open for reading only (a full disk).
  rocksdb::Status refused_for_reading_only() const;
  // `status`; for an I/O error without a reason, the last failure since the last success that
  // gave one. RocksDB refuses a file whose write failed before with a text of its own ("Seen
  // error. Skip writing buffer."), and the reason is the earlier failure's: a full disk, above
  // all.
  rocksdb::Status explained(const rocksdb::Status& status) const;
  // Opens the database (for reading only: `read_only`) and takes its family handles.
  StorageResult<void> open_database(bool read_only);
  // Destroys the family handles and closes the database.
  void close_database();

  explicit RocksHandle(std::filesystem::path path);

  std::unique_ptr<rocksdb::DB> db_;
  // Whether db_ was opened for reading only.
  bool read_only_ = false;
  std::vector<rocksdb::ColumnFamilyHandle*> handles_;
  util::HashMap<std::string_view, rocksdb::ColumnFamilyHandle*> by_name_;
  std::filesystem::path path_;
  // The last failed write that gave its reason, since the last write that succeeded; whether
  // the database stopped (set by a failed write, and by RocksDB's report of a background
  // error, on its own threads).
  struct Failures {
    std::mutex mutex;
    rocksdb::Status last;
    std::atomic<bool> stopped = false;
  };
  // Shared with the listener that RocksDB reports background errors to.
  std::shared_ptr<Failures> failures_ = std::make_shared<Failures>();
  // The directory's entry in the list of this process's open directories; none in a
  // moved-from handle.
  struct HeldDirectory {
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::unique_ptr<HeldDirectory> held_;
  // The store's LOCK file, locked here while the database is open for reading only: RocksDB
  // holds no lock then, and no other process may open the store meanwhile. The lock is one of
  // the open file description, which RocksDB's own lock conflicts with even in this process, so
  // it is let go before each open for writing; the descriptor stays open as long as the handle,
  // since closing any descriptor of the file would drop the lock RocksDB holds. -1 until the
  // database is first opened for reading only.
  struct ReadOnlyLock {
    int fd = -1;
    ~ReadOnlyLock();
  };
  std::unique_ptr<ReadOnlyLock> read_only_lock_ = std::make_unique<ReadOnlyLock>();
};

}  // namespace quarn::store::rocks
