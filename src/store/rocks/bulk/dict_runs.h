#pragma once
// The dictionary side of a bulk load. The Puts into "str2id" and "id2str" of the terms a
// load creates are buffered per column family in a DictRunSet, which writes them as a sorted
// run file whenever its buffer is full. At the end of an epoch build_dict_ssts merges each
// set's runs and buffered pairs into one table file per family, ready for ingestion.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/rocks/bulk/scratch.h"
#include "store/rocks/bulk/table_file.h"
#include "store/rocks/bulk_tuning.h"
#include "store/storage_error.h"

namespace quarn::store::rocks::bulk {

// A finished dictionary run: its path and the records written to it.
struct DictRun {
  std::filesystem::path path;
  std::uint64_t records;
};

class DictRunSet {
 public:
  DictRunSet(std::filesystem::path dir, std::string_view cf, std::uint64_t epoch,
             std::uint64_t spill_limit, FaultPoint faults);
  DictRunSet(DictRunSet&& other) noexcept;
  DictRunSet& operator=(DictRunSet&&) = delete;
  // Unlinks every run file it lists, ignoring errors.
  ~DictRunSet();

  // Buffers a copy of the pair; writes a run once the buffered bytes (key, value and 8 per
  // pair) reach the spill limit.
  StorageResult<void> add(std::string_view key, std::string_view value);
  // Writes the buffered pairs, sorted by key (stably), as the next run file.
  StorageResult<void> write_run();

  std::string_view cf() const { return cf_; }
  std::uint64_t epoch() const { return epoch_; }
  const std::vector<DictRun>& runs() const { return runs_; }
  std::size_t pair_count() const { return pairs_.size(); }
  std::uint64_t buffered_bytes() const { return buffered_bytes_; }
  bool empty() const { return runs_.empty() && pairs_.empty(); }

  // The buffered pairs in key order (a stable sort: equal keys keep their arrival order), or
  // null when the load's cancel flag was set during the sort.
  struct Pair {
    const char* data;  // key bytes, then value bytes
    std::uint32_t key_len;
    std::uint32_t value_len;
    std::string_view key() const { return {data, key_len}; }
    std::string_view value() const { return {data + key_len, value_len}; }
  };
  const std::vector<Pair>* sorted_pairs();

 private:
  char* allocate(std::size_t bytes);
  void release_pairs();

  std::filesystem::path dir_;
  std::string_view cf_;
  std::uint64_t epoch_;
  std::uint64_t spill_limit_;
  FaultPoint faults_;
  std::vector<DictRun> runs_;
  std::vector<Pair> pairs_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_left_ = 0;
  char* block_next_ = nullptr;
  std::uint64_t buffered_bytes_ = 0;
  bool owner_ = true;
};

// Merges each set's runs and buffered pairs into the table file "{cf}.{epoch}.dict.sst" in
// `dir`; sets that hold nothing give no file. Of equal keys the later pair wins, except for
// hashed "str2id" keys, whose candidate lists are joined. The sets are consumed (their runs
// unlinked); on failure every file made here is removed.
StorageResult<std::vector<TableFile>> build_dict_ssts(const std::filesystem::path& dir,
                                                     std::uint64_t epoch,
                                                     std::vector<DictRunSet> sets,
                                                     const FaultPoint& faults);

// Reads dictionary runs back, checking every length against what the file can hold.
class DictRunReader {
 public:
  static StorageResult<DictRunReader> open(const DictRun& run, std::string_view cf);
  // The next record, or false once the run is exhausted (after all its records).
  StorageResult<bool> next(std::string& key, std::string& value);

 private:
  DictRunReader(ScratchReader reader, std::uint64_t records, std::size_t max_key);
  ScratchReader reader_;
  std::uint64_t records_;
  std::uint64_t read_ = 0;
  std::size_t max_key_;
};

}  // namespace quarn::store::rocks::bulk
