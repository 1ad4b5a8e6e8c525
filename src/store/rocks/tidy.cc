#include "store/rocks/tidy.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <rocksdb/metadata.h>

#include "store/rocks/bytes.h"
#include "store/rocks/layout.h"

namespace quarn::store::rocks {
namespace {

std::size_t write_ahead_logs(const std::filesystem::path& path) {
  std::size_t logs = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".log") ++logs;
  }
  return logs;
}

// Whether the family's files in the levels that take newly written tables need compacting:
// level 0 holds as many as start its compaction, or level 1 more than its bytes fill (keys
// written in ascending order reach level 1 by moves that never merge files: one small file per
// flush).
bool crowded(const rocksdb::ColumnFamilyMetaData& meta, const rocksdb::Options& options) {
  if (meta.levels.size() < 2) return false;
  std::size_t trigger =
      static_cast<std::size_t>(std::max(options.level0_file_num_compaction_trigger, 2));
  const rocksdb::LevelMetaData& one = meta.levels[1];
  std::uint64_t target = std::max<std::uint64_t>(options.target_file_size_base, 1);
  std::size_t filled = static_cast<std::size_t>((one.size + target - 1) / target);
  return meta.levels[0].files.size() >= trigger || one.files.size() > filled + trigger;
}

// The column families whose files are crowded.
std::vector<rocksdb::ColumnFamilyHandle*> crowded_families(const RocksHandle& db) {
  std::vector<rocksdb::ColumnFamilyHandle*> found;
  auto check = [&](std::string_view name) {
    auto handle = db.column_family(name);
    if (!handle) return;
    rocksdb::ColumnFamilyMetaData meta;
    db.db().GetColumnFamilyMetaData(*handle, &meta);
    // Most families hold a file or two in these levels: the options are only read past that.
    if (meta.levels.size() < 2 || meta.levels[0].files.size() + meta.levels[1].files.size() < 3) {
      return;
    }
    if (crowded(meta, db.db().GetOptions(*handle))) found.push_back(*handle);
  };
  for (std::string_view name : COLUMN_FAMILIES) check(name);
  check(DEFAULT_FAMILY);
  return found;
}

// Compacts levels 0 and 1 of a family into level 1.
void compact_family(const RocksHandle& db, rocksdb::ColumnFamilyHandle* handle) {
  rocksdb::ColumnFamilyMetaData meta;
  db.db().GetColumnFamilyMetaData(handle, &meta);
  rocksdb::Options options = db.db().GetOptions(handle);
  if (!crowded(meta, options)) return;
  std::vector<std::string> files;
  for (std::size_t level : {0, 1}) {
    for (const rocksdb::SstFileMetaData& file : meta.levels[level].files) {
      if (file.being_compacted) return;  // a compaction of these files is already under way
      files.push_back(file.name);
    }
  }
  rocksdb::CompactionOptions compaction;
  compaction.compression = rocksdb::kDisableCompressionOption;  // the family's own
  compaction.output_file_size_limit = options.target_file_size_base;
  // The level-1 files that the level-0 ones overlap would join in any case; the others are
  // merged too, ending the run of small files.
  (void)db.db().CompactFiles(compaction, handle, files, /*output_level=*/1);
}

}  // namespace

void tidy_logs(const RocksHandle& db) {
  // The current log and the one the last session ended with (empty after its flush) are
  // there after every open; more are logs that outlived their sessions.
  if (write_ahead_logs(db.path()) <= 2) return;
  auto family = db.column_family(DEFAULT_FAMILY);
  if (!family) return;
  std::string version;
  append_u32(version, FORMAT_VERSION);
  if (!db.db().Put(rocksdb::WriteOptions(), *family, FORMAT_VERSION_KEY, version).ok()) return;
  rocksdb::FlushOptions flush;
  flush.wait = true;
  (void)db.db().Flush(flush, *family);
}

void compact_first_levels(const RocksHandle& db) {
  if (crowded_families(db).empty()) return;
  // Running jobs end (RocksDB's own compaction of these files among them) and no new one
  // starts, so no background compaction takes the files between the look and the request.
  if (!db.db().PauseBackgroundWork().ok()) return;
  for (rocksdb::ColumnFamilyHandle* handle : crowded_families(db)) {
    compact_family(db, handle);
  }
  (void)db.db().ContinueBackgroundWork();
}

}  // namespace quarn::store::rocks
