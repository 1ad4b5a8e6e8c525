#include "store/rocks/tidy.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <rocksdb/metadata.h>

#include "store/rocks/bytes.h"
#include "store/rocks/layout.h"
#include "store/rocks/write_headroom.h"
#include "util/cancel_flag.h"

namespace quarn::store::rocks {
namespace {

// A file below this share of the family's target file size is small: the output of a flush or
// of a small compaction. Level 0 is merged into level 1 once it holds this share of level 1's
// bytes, and into one file of its own before: a store larger than its recent writes rewrites
// its level 1 after writes of an eighth of it, as often as RocksDB's own compactions would.
constexpr std::uint64_t SHARE = 8;

// Room kept, on the disk and in the address space, beyond what a compaction after removals
// writes.
constexpr std::uint64_t COMPACTION_MARGIN = std::uint64_t{64} << 20;

// What one compaction of the tidying after a bulk load may read: about a tenth of a second of
// merging (a family's deletion markers merge at 30-60 MB/s). A crowded level past it is left to
// the background compactions and to the next close or open, which no signal waits on.
constexpr std::uint64_t LOAD_TIDY_INPUT = std::uint64_t{4} << 20;

// What a tidying may do: compactions whose input files hold at most `input_bytes`, and, when
// `cancellable`, each begun only while the calling thread's cancel flag is clear (a running
// compaction cannot be stopped).
struct Bound {
  std::uint64_t input_bytes = UINT64_MAX;
  bool cancellable = false;

  bool allows(std::uint64_t bytes) const {
    return bytes <= input_bytes && !(cancellable && util::current_cancelled());
  }
};

bool small_file(const rocksdb::SstFileMetaData& file, const rocksdb::Options& options) {
  return file.size < options.target_file_size_base / SHARE;
}

// The runs of two or more neighbouring small files of a level below 0 (its files are in key
// order): merging one rewrites no other file. Keys written in ascending order reach level 1 by
// moves that never merge files, one small file per flush; the table files of a bulk load go to
// the lowest level whose keys they do not overlap, the last one for keys above every stored
// key, one small file per load in each family. A run whose files hold more than `input_bytes`
// is cut into runs that hold at most that much.
std::vector<std::vector<std::string>> small_runs(const rocksdb::LevelMetaData& level,
                                                 const rocksdb::Options& options,
                                                 std::uint64_t input_bytes = UINT64_MAX) {
  std::vector<std::vector<std::string>> runs(1);
  std::uint64_t bytes = 0;
  for (const rocksdb::SstFileMetaData& file : level.files) {
    bool small = small_file(file, options) && !file.being_compacted;
    if (!runs.back().empty() && (!small || bytes + file.size > input_bytes)) {
      runs.emplace_back();
      bytes = 0;
    }
    if (small) {
      runs.back().push_back(file.name);
      bytes += file.size;
    }
  }
  std::erase_if(runs, [](const auto& run) { return run.size() < 2; });
  return runs;
}

std::uint64_t bytes_of(const rocksdb::LevelMetaData& level,
                       const std::vector<std::string>& names) {
  std::uint64_t bytes = 0;
  for (const rocksdb::SstFileMetaData& file : level.files) {
    if (std::find(names.begin(), names.end(), file.name) != names.end()) bytes += file.size;
  }
  return bytes;
}

// The bytes of the files of `level` whose keys overlap those of `files` (the keys compare as
// bytes, as every family's do).
std::uint64_t overlapping_bytes(const rocksdb::LevelMetaData& level,
                                const std::vector<rocksdb::SstFileMetaData>& files) {
  if (files.empty()) return 0;
  std::string smallest = files.front().smallestkey;
  std::string largest = files.front().largestkey;
  for (const rocksdb::SstFileMetaData& file : files) {
    smallest = std::min(smallest, file.smallestkey);
    largest = std::max(largest, file.largestkey);
  }
  std::uint64_t bytes = 0;
  for (const rocksdb::SstFileMetaData& file : level.files) {
    if (file.largestkey >= smallest && file.smallestkey <= largest) bytes += file.size;
  }
  return bytes;
}

// RocksDB's own compaction of level 0 starts at this many files.
std::size_t trigger(const rocksdb::Options& options) {
  return static_cast<std::size_t>(std::max(options.level0_file_num_compaction_trigger, 2));
}

// Level 0 is compacted here one file before RocksDB's trigger: with the file the closing flush
// adds, it still stays below it, so no background compaction starts that the close would
// abort (a short session's compactions never finish) or that the next open would wait for.
std::size_t level_zero_limit(const rocksdb::Options& options) { return trigger(options) - 1; }

// What the look at a family found.
enum class Crowding { None, Crowded, PastTrigger };

Crowding crowding(const RocksHandle& db, rocksdb::ColumnFamilyHandle* handle) {
  rocksdb::ColumnFamilyMetaData meta;
  db.db().GetColumnFamilyMetaData(handle, &meta);
  // Most families hold a file or two: the options are only read past that.
  if (meta.levels.size() < 2 || meta.file_count < 3) return Crowding::None;
  rocksdb::Options options = db.db().GetOptions(handle);
  std::size_t zero = meta.levels[0].files.size();
  if (zero >= trigger(options)) return Crowding::PastTrigger;
  if (zero >= level_zero_limit(options)) return Crowding::Crowded;
  for (std::size_t level = 1; level < meta.levels.size(); ++level) {
    std::size_t in_runs = 0;
    for (const auto& run : small_runs(meta.levels[level], options)) in_runs += run.size();
    if (in_runs > trigger(options)) return Crowding::Crowded;
  }
  return Crowding::None;
}

rocksdb::CompactionOptions compaction_options(const rocksdb::Options& options) {
  rocksdb::CompactionOptions compaction;
  compaction.compression = rocksdb::kDisableCompressionOption;  // the family's own
  compaction.output_file_size_limit = options.target_file_size_base;
  return compaction;
}

// Compacts level 0 (into level 1, or into one file when level 1 is much larger), then the
// runs of small files of each level below, each into its own level, each compaction as far as
// `bound` allows. Files that a background compaction holds are left to it.
void compact_family(const RocksHandle& db, rocksdb::ColumnFamilyHandle* handle,
                    const Bound& bound) {
  rocksdb::ColumnFamilyMetaData meta;
  db.db().GetColumnFamilyMetaData(handle, &meta);
  rocksdb::Options options = db.db().GetOptions(handle);
  if (meta.levels.size() < 2) return;
  const rocksdb::LevelMetaData& zero = meta.levels[0];
  if (zero.files.size() >= level_zero_limit(options)) {
    std::vector<std::string> files;
    for (const rocksdb::SstFileMetaData& file : zero.files) {
      if (file.being_compacted) return;
      files.push_back(file.name);
    }
    // Into level 1, RocksDB adds the level-1 files whose keys the inputs overlap.
    int output = zero.size * SHARE < meta.levels[1].size ? 0 : 1;
    std::uint64_t input =
        zero.size + (output == 1 ? overlapping_bytes(meta.levels[1], zero.files) : 0);
    if (bound.allows(input)) {
      (void)db.db().CompactFiles(compaction_options(options), handle, files, output);
      db.db().GetColumnFamilyMetaData(handle, &meta);
    }
  }
  for (std::size_t level = 1; level < meta.levels.size(); ++level) {
    for (const auto& run : small_runs(meta.levels[level], options, bound.input_bytes)) {
      if (!bound.allows(bytes_of(meta.levels[level], run))) return;
      (void)db.db().CompactFiles(compaction_options(options), handle, run,
                                 static_cast<int>(level));
    }
  }
}

void compact_crowded(const RocksHandle& db, bool opening, const Bound& bound) {
  std::vector<rocksdb::ColumnFamilyHandle*> crowded;
  bool past_trigger = false;
  auto look = [&](std::string_view name) {
    auto handle = db.column_family(name);
    if (!handle) return;
    Crowding found = crowding(db, *handle);
    if (found != Crowding::None) crowded.push_back(*handle);
    past_trigger = past_trigger || found == Crowding::PastTrigger;
  };
  for (std::string_view name : COLUMN_FAMILIES) look(name);
  look(DEFAULT_FAMILY);
  if (crowded.empty()) return;
  // A family past RocksDB's trigger has its level 0 compacted in the background from the open
  // on, and each short session's close aborted that compaction: at an open, the jobs it started
  // are let finish and no new one starts until these compactions are done. A close leaves the
  // files a job holds to it (or to the next open).
  bool paused = opening && past_trigger && db.db().PauseBackgroundWork().ok();
  for (rocksdb::ColumnFamilyHandle* handle : crowded) compact_family(db, handle, bound);
  if (paused) (void)db.db().ContinueBackgroundWork();
}

}  // namespace

void tidy_logs(const RocksHandle& db) {
  // The current log and the one the last session ended with (empty after its flush) are
  // there after every open; more are logs that outlived their sessions.
  if (count_files(db.path(), ".log") <= 2) return;
  auto family = db.column_family(DEFAULT_FAMILY);
  if (!family) return;
  std::string version;
  append_u32(version, FORMAT_VERSION);
  if (!db.db().Put(rocksdb::WriteOptions(), *family, FORMAT_VERSION_KEY, version).ok()) return;
  rocksdb::FlushOptions flush;
  flush.wait = true;
  (void)db.db().Flush(flush, *family);
}

void compact_crowded_levels(const RocksHandle& db, bool opening) {
  compact_crowded(db, opening, Bound{});
}

rocksdb::Status flush_every_family(const RocksHandle& db) {
  auto flush = [&](std::string_view name) {
    auto family = db.column_family(name);
    return family ? db.flush(*family) : rocksdb::Status::InvalidArgument(family.error().message());
  };
  rocksdb::Status status = flush(DEFAULT_FAMILY);
  for (std::string_view name : INDEX_FAMILIES) {
    if (status.ok()) status = flush(name);
  }
  for (std::string_view name : {"id2str", "str2id", "graphs", "stats"}) {
    if (status.ok()) status = flush(name);
  }
  return status;
}

void tidy_after_load(const RocksHandle& db) {
  compact_crowded(db, /*opening=*/false, Bound{LOAD_TIDY_INPUT, /*cancellable=*/true});
  if (count_files(db.path(), ".log") > LOGS_KEPT && !util::current_cancelled()) {
    (void)flush_every_family(db);
  }
}

void compact_after_removals(const RocksHandle& db, std::span<const std::string_view> families) {
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  std::uint64_t bytes = 0;
  for (std::string_view name : families) {
    auto handle = db.column_family(name);
    if (!handle) return;
    rocksdb::ColumnFamilyMetaData meta;
    db.db().GetColumnFamilyMetaData(*handle, &meta);
    bytes += meta.size;
    handles.push_back(*handle);
  }
  // A compaction writes its output before it deletes its inputs, and RocksDB allocates as it
  // goes: short of room on the disk or in the address space the markers are left to the
  // background compactions rather than risk a failed write or allocation.
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(db.path(), error);
  if (error || space.available < bytes + COMPACTION_MARGIN || !can_map(COMPACTION_MARGIN)) return;
  rocksdb::CompactRangeOptions options;
  options.exclusive_manual_compaction = false;  // background compactions go on beside it
  options.bottommost_level_compaction = rocksdb::BottommostLevelCompaction::kForceOptimized;
  for (rocksdb::ColumnFamilyHandle* handle : handles) {
    (void)db.db().CompactRange(options, handle, nullptr, nullptr);
  }
}

}  // namespace quarn::store::rocks
