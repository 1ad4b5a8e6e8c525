/*
 * Carries dictionary pairs from memory through sorted run files into table files. Pairs enter
 * through DictRunSet::add, leave as length-prefixed records in write_run, and come back through
 * DictRunReader::next when build_one merges them with whatever is still buffered. Arrival order
 * must survive the whole path, because it decides which of two equal keys wins: sorts are stable,
 * runs are listed in write order, and the buffered pairs are the merge's last source. Sorting and
 * merging both give up when the load's cancel flag is set.
 */
#include "store/rocks/bulk/dict_runs.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <rocksdb/env.h>
#include <rocksdb/sst_file_writer.h>

#include "store/rocks/bulk/interruptible_sort.h"
#include "store/rocks/bulk/worker_thread.h"
#include "store/rocks/layout.h"
#include "store/rocks/rocks_handle.h"
#include "store/rocks/term_row.h"
#include "util/cancel_flag.h"
#include "util/error.h"

namespace quarn::store::rocks::bulk {
namespace {

constexpr std::size_t ARENA_BLOCK = 1 << 20;
// Added to the buffered size for each pair on top of its bytes: a 20-byte key with an 8-byte value
// counts as 36.
constexpr std::uint64_t PAIR_CHARGE = 8;
constexpr std::size_t RUN_READ_BUFFER = 64 * 1024;

// Low byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
void put_u32_le(char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
}

std::uint32_t get_u32_le(const char* in) {
  std::uint32_t v = 0;
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the bytes
  // already gathered.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  return v;
}

// A hashed "str2id" key: its values are lists of 8-byte candidate ids.
bool joins_candidates(std::string_view cf, std::string_view key) {
  return cf == "str2id" && !key.empty() && key[0] == 1;
}

// Appends to `into` each 8-byte piece of `more` that `into` does not already hold.
void join_candidates(std::string& into, std::string_view more) {
  // Keeps the order of first appearance: joining A B with B C gives A B C. The inner loop also
  // sees pieces appended on earlier rounds, so a repeat within `more` is dropped too.
  for (std::size_t p = 0; p < more.size(); p += 8) {
    std::string_view piece = more.substr(p, 8);
    bool held = false;
    for (std::size_t q = 0; q + piece.size() <= into.size() && !held; q += 8) {
      held = std::string_view(into).substr(q, piece.size()) == piece;
    }
    if (!held) into.append(piece);
  }
}

rocksdb::Options dict_table_options(std::string_view cf) {
  return rocksdb::Options(rocksdb::DBOptions(),
                          cf == "str2id" ? dictionary_cf_options() : plain_cf_options());
}

}  // namespace

// Run sets.

DictRunSet::DictRunSet(std::filesystem::path dir, std::string_view cf, std::uint64_t epoch,
                       std::uint64_t spill_limit, FaultPoint faults)
    : dir_(std::move(dir)),
      cf_(cf),
      epoch_(epoch),
      spill_limit_(spill_limit),
      faults_(std::move(faults)) {}

// The pairs point into the arena blocks, so both must move together. Moving the vector of blocks
// leaves the blocks themselves where they are, and the pointers stay valid.
DictRunSet::DictRunSet(DictRunSet&& other) noexcept
    : dir_(std::move(other.dir_)),
      cf_(other.cf_),
      epoch_(other.epoch_),
      spill_limit_(other.spill_limit_),
      faults_(std::move(other.faults_)),
      runs_(std::move(other.runs_)),
      pairs_(std::move(other.pairs_)),
      blocks_(std::move(other.blocks_)),
      block_left_(other.block_left_),
      block_next_(other.block_next_),
      buffered_bytes_(other.buffered_bytes_),
      owner_(other.owner_) {
  // From here on only the new set may unlink the run files.
  other.owner_ = false;
}

DictRunSet::~DictRunSet() {
  if (!owner_) return;
  for (const DictRun& run : runs_) remove_scratch_file(run.path);
}

// Hands out bytes from the current block and opens a new one when they do not fit, giving up the
// old block's tail. With 100 bytes left, a request for 300 opens a 1 MiB block and leaves
// 1,048,276 in it; a request above 1 MiB gets a block of exactly its size.
char* DictRunSet::allocate(std::size_t bytes) {
  if (bytes > block_left_) {
    std::size_t size = std::max(bytes, ARENA_BLOCK);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    block_next_ = blocks_.back().get();
    block_left_ = size;
  }
  char* out = block_next_;
  block_next_ += bytes;
  block_left_ -= bytes;
  return out;
}

// Pairs and blocks go together, since the pairs point into the blocks. With block_left_ at zero,
// the next non-empty request opens a new block.
void DictRunSet::release_pairs() {
  pairs_ = {};
  blocks_.clear();
  block_left_ = 0;
  block_next_ = nullptr;
  buffered_bytes_ = 0;
}

StorageResult<void> DictRunSet::add(std::string_view key, std::string_view value) {
  // A record header stores each length in 32 bits, so longer input is refused before the narrowing
  // casts below.
  constexpr std::size_t LIMIT = std::numeric_limits<std::uint32_t>::max();
  if (key.size() > LIMIT) {
    return std::unexpected(StorageError::corruption("a dictionary key longer than 4 GiB"));
  }
  if (value.size() > LIMIT) {
    return std::unexpected(StorageError::corruption("a dictionary value longer than 4 GiB"));
  }
  // Key and value are laid end to end, which lets write_run write both with a single call and Pair
  // find the value at data + key_len.
  char* data = allocate(key.size() + value.size());
  std::memcpy(data, key.data(), key.size());
  std::memcpy(data + key.size(), value.data(), value.size());
  pairs_.push_back({data, static_cast<std::uint32_t>(key.size()),
                    static_cast<std::uint32_t>(value.size())});
  buffered_bytes_ += key.size() + value.size() + PAIR_CHARGE;
  // Tested after the pair is buffered, so the buffer can pass the limit by that last pair. If the
  // write fails, the pairs stay buffered.
  if (buffered_bytes_ >= spill_limit_) return write_run();
  return {};
}

// Sorts pairs_ in place, moving only the small descriptors and not the key bytes. Keys compare as
// unsigned bytes, the same order that the heap in build_one uses; the merge is correct only while
// the two agree.
const std::vector<DictRunSet::Pair>* DictRunSet::sorted_pairs() {
  bool sorted =
      interruptible_sort(pairs_.begin(), pairs_.end(),
                         [](const Pair& a, const Pair& b) { return a.key() < b.key(); },
                         util::current_cancel_flag_set);
  return sorted ? &pairs_ : nullptr;
}

StorageResult<void> DictRunSet::write_run() {
  auto fault = faults_.check(BulkPhase::DictRun);
  if (!fault) return fault;
  // The number of finished runs makes the name unique within the epoch: the third "str2id" run of
  // epoch 2 is "str2id.2.2.dictrun". Each failure after the file is created must remove it here,
  // because the destructor unlinks only runs listed in runs_.
  std::filesystem::path path = dir_ / (std::string(cf_) + "." + std::to_string(epoch_) + "." +
                                       std::to_string(runs_.size()) + ".dictrun");
  auto writer = ScratchWriter::create(path);
  if (!writer) return std::unexpected(std::move(writer).error());
  const std::vector<Pair>* sorted = sorted_pairs();
  if (!sorted) {
    remove_scratch_file(path);
    return std::unexpected(interrupted_error());
  }
  char header[8];
  for (const Pair& pair : *sorted) {
    put_u32_le(header, pair.key_len);
    put_u32_le(header + 4, pair.value_len);
    StorageResult<void> written = writer->write(std::string_view(header, 8));
    if (written) written = writer->write(std::string_view(pair.data, pair.key_len + pair.value_len));
    if (!written) {
      remove_scratch_file(path);
      return written;
    }
  }
  auto finished = writer->finish();
  if (!finished) {
    remove_scratch_file(path);
    return finished;
  }
  // The count has to be taken before release_pairs empties the buffer. The reader later compares
  // it with what it finds in the file.
  runs_.push_back({std::move(path), pairs_.size()});
  release_pairs();
  return {};
}

// Run reader.

StorageResult<DictRunReader> DictRunReader::open(const DictRun& run, std::string_view cf) {
  auto reader = ScratchReader::open(run.path, RUN_READ_BUFFER);
  if (!reader) return std::unexpected(std::move(reader).error());
  // The longest key a family can hold: a plain "str2id" key is a marker byte and a row of
  // at most MAX_PLAIN_ROW bytes, an "id2str" key is one id.
  std::size_t max_key = cf == "str2id" ? 1 + MAX_PLAIN_ROW : 8;
  return DictRunReader(std::move(*reader), run.records, max_key);
}

DictRunReader::DictRunReader(ScratchReader reader, std::uint64_t records, std::size_t max_key)
    : reader_(std::move(reader)), records_(records), max_key_(max_key) {}

StorageResult<bool> DictRunReader::next(std::string& key, std::string& value) {
  auto corrupt = [&](const std::string& what) {
    return std::unexpected(
        StorageError::corruption("dictionary run " + reader_.path().filename().string() + " " + what));
  };
  char header[8];
  auto got = reader_.read(header, 8);
  if (!got) return std::unexpected(std::move(got).error());
  // A file cut exactly between two records ends as neatly as a whole one, so only the count
  // reveals it: a run of 500 records that stops after 480 is reported as corrupt.
  if (*got == 0) {
    if (read_ != records_) {
      return corrupt("holds " + std::to_string(read_) + " records where " +
                     std::to_string(records_) + " were written");
    }
    return false;
  }
  if (*got < 8) return corrupt("ends inside a record header");
  std::uint32_t key_len = get_u32_le(header);
  std::uint32_t value_len = get_u32_le(header + 4);
  // Both lengths are checked before the strings are resized, so a damaged header cannot ask for
  // gigabytes of memory.
  if (key_len > max_key_) {
    return corrupt("holds a key of " + std::to_string(key_len) + " bytes");
  }
  // Added in 64 bits, because in 32 bits a key length of 8 and a value length of 0xFFFFFFFC would
  // wrap round to 4 and pass.
  if (std::uint64_t{key_len} + value_len > reader_.remaining()) {
    return corrupt("ends inside a record");
  }
  key.resize(key_len);
  value.resize(value_len);
  for (std::string* part : {&key, &value}) {
    auto n = reader_.read(part->data(), part->size());
    if (!n) return std::unexpected(std::move(n).error());
    if (*n != part->size()) return corrupt("ends inside a record");
  }
  ++read_;
  return true;
}

// Table files.

namespace {

// Merges one set into `path`; false when the set held nothing. Each source (the runs in
// write order, then the buffered pairs) holds its current record; a heap orders the sources
// by that record's key, then by source, so of equal keys the later source comes last.
// Records move between buffers by swapping, so the merge allocates nothing per record.
StorageResult<bool> build_one(DictRunSet& set, const std::filesystem::path& path) {
  std::vector<DictRunReader> readers;
  for (const DictRun& run : set.runs()) {
    auto reader = DictRunReader::open(run, set.cf());
    if (!reader) return std::unexpected(std::move(reader).error());
    readers.push_back(std::move(*reader));
  }
  const auto* sorted = set.sorted_pairs();
  if (!sorted) return std::unexpected(interrupted_error());
  const auto& pairs = *sorted;
  std::size_t next_pair = 0;
  // The buffered pairs are newer than every run, so they take the highest source number and come
  // last among equal keys.
  const std::size_t pair_source = readers.size();
  struct Current {
    std::string key;
    std::string value;
  };
  std::vector<Current> current(pair_source + 1);
  std::vector<std::size_t> heap;
  // The standard heap functions keep the greatest element in front, so the comparison is reversed
  // to bring up the smallest key and, among equal keys, the lowest source.
  auto after = [&](std::size_t a, std::size_t b) {
    int c = current[a].key.compare(current[b].key);
    return c != 0 ? c > 0 : a > b;
  };
  // Loads the next record of `source` and puts the source back in the heap, if it has one.
  auto advance = [&](std::size_t source) -> StorageResult<void> {
    Current& c = current[source];
    if (source == pair_source) {
      if (next_pair == pairs.size()) return {};
      c.key.assign(pairs[next_pair].key());
      c.value.assign(pairs[next_pair].value());
      ++next_pair;
    } else {
      auto more = readers[source].next(c.key, c.value);
      if (!more) return std::unexpected(std::move(more).error());
      // An exhausted source is not pushed again, so the heap empties once all sources are done.
      if (!*more) return {};
    }
    heap.push_back(source);
    std::push_heap(heap.begin(), heap.end(), after);
    return {};
  };
  for (std::size_t source = 0; source <= pair_source; ++source) QUARN_CHECK(advance(source));
  // Returns before the writer is opened, since RocksDB refuses to finish a table file without
  // entries.
  if (heap.empty()) return false;

  rocksdb::SstFileWriter writer(rocksdb::EnvOptions(), dict_table_options(set.cf()));
  rocksdb::Status status = writer.Open(path.string());
  if (!status.ok()) return std::unexpected(io_error(status));
  std::string key, value;
  std::uint64_t written = 0;
  while (!heap.empty()) {
    // A load interrupted meanwhile builds no more: its dictionary files are thrown away.
    if ((++written & 0xFFF) == 0 && util::current_cancel_flag_set()) {
      return std::unexpected(interrupted_error());
    }
    // The source leaves the heap before its record is swapped out and replaced, because the heap's
    // order is read from `current`.
    std::pop_heap(heap.begin(), heap.end(), after);
    std::size_t source = heap.back();
    heap.pop_back();
    key.swap(current[source].key);
    value.swap(current[source].value);
    QUARN_CHECK(advance(source));
    // Folds all records of one key into one, as the table writer accepts only strictly ascending
    // keys. If three sources hold the key with a, b and c, the value ends as c; for a hashed
    // "str2id" key, lists 1, 1 2 and 3 end as 1 2 3. A source that repeats the key returns to the
    // heap and is taken before any later source.
    while (!heap.empty() && current[heap.front()].key == key) {
      std::pop_heap(heap.begin(), heap.end(), after);
      std::size_t same = heap.back();
      heap.pop_back();
      if (joins_candidates(set.cf(), key)) {
        join_candidates(value, current[same].value);
      } else {
        value.swap(current[same].value);
      }
      QUARN_CHECK(advance(same));
    }
    status = writer.Put(key, value);
    if (!status.ok()) return std::unexpected(io_error(status));
  }
  status = writer.Finish();
  if (!status.ok()) return std::unexpected(io_error(status));
  return true;
}

}  // namespace

// Takes the sets by value, so their destructors unlink the runs on success and failure alike.
StorageResult<std::vector<TableFile>> build_dict_ssts(const std::filesystem::path& dir,
                                                     std::uint64_t epoch,
                                                     std::vector<DictRunSet> sets,
                                                     const FaultPoint& faults) {
  std::vector<TableFile> files;
  auto fail = [&](StorageError error) {
    for (const TableFile& file : files) remove_scratch_file(file.path);
    return std::unexpected(std::move(error));
  };
  auto fault = faults.check(BulkPhase::DictBuild);
  if (!fault) return fail(std::move(fault).error());
  for (DictRunSet& set : sets) {
    std::filesystem::path path =
        dir / (std::string(set.cf()) + "." + std::to_string(epoch) + ".dict.sst");
    auto built = build_one(set, path);
    if (!built) {
      // This file is not in `files` yet, so `fail` would not remove it.
      remove_scratch_file(path);
      return fail(std::move(built).error());
    }
    if (*built) files.push_back({set.cf(), std::move(path)});
  }
  return files;
}

}  // namespace quarn::store::rocks::bulk
