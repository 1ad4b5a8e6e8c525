#include "store/rocks/layout.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include <rocksdb/cache.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/slice_transform.h>
#include <rocksdb/table.h>

#include "store/rocks/bytes.h"
#include "store/rocks/checked_cache.h"
#include "store/rocks/info_log.h"
#include "store/rocks/process_env.h"
#include "util/allocation_reserve.h"
#include "util/dir_entries.h"
#include "util/error.h"
#include "util/spare_threads.h"

namespace quarn::store::rocks {

std::string_view index_positions(std::string_view family) {
  return family.front() == 'd' ? family.substr(1) : family;
}

std::string quad_key(std::string_view family, const EncodedQuad& quad) {
  std::string key;
  key.reserve(32);
  for (char c : index_positions(family)) {
    switch (c) {
      case 's': append_u64(key, quad.subject.raw()); break;
      case 'p': append_u64(key, quad.predicate.raw()); break;
      case 'o': append_u64(key, quad.object.raw()); break;
      case 'g': append_u64(key, quad.graph_name->raw()); break;
      default: util::invariant_failure("an index family name has a letter other than s, p, o, g");
    }
  }
  return key;
}

EncodedQuad quad_from_key(std::string_view positions, std::string_view key) {
  EncodedQuad quad;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    core::TermId id(read_u64(key.substr(8 * i)));
    switch (positions[i]) {
      case 's': quad.subject = id; break;
      case 'p': quad.predicate = id; break;
      case 'o': quad.object = id; break;
      default: quad.graph_name = id; break;
    }
  }
  return quad;
}

StorageError wrong_key_width(std::size_t width, std::size_t got) {
  return StorageError::corruption("expected a " + std::to_string(width) + "-byte key, got " +
                                  std::to_string(got));
}

StorageResult<std::uint64_t> read_u64_value(std::string_view bytes) {
  if (bytes.size() != 8) {
    return std::unexpected(StorageError::corruption("expected an 8-byte value"));
  }
  return read_u64(bytes);
}

namespace {

// The memory this process may use: physical memory, or the limit of its control group when
// that is lower (a container sees the host's memory but is stopped at its limit).
std::optional<std::size_t> usable_memory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return std::nullopt;
  std::size_t bytes = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
  for (const char* limit : {"/sys/fs/cgroup/memory.max",
                            "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    std::ifstream in(limit);
    std::size_t value = 0;
    // "max" (no limit) reads as no number.
    if (in >> value && value > 0) bytes = std::min(bytes, value);
  }
  return bytes;
}

}  // namespace

std::size_t block_cache_bytes() {
  static const std::size_t bytes = [] {
    std::optional<std::size_t> memory = usable_memory();
    return memory ? std::max(MIN_BLOCK_CACHE_BYTES, *memory / 4) : MIN_BLOCK_CACHE_BYTES;
  }();
  return bytes;
}

namespace {

std::atomic<std::size_t> capacity{0};

// Below this the cache would not hold a query's working blocks.
constexpr std::size_t LEAST_FITTED_CACHE = std::size_t{8} << 20;

}  // namespace

std::size_t block_cache_capacity() {
  const std::size_t set = capacity.load(std::memory_order_relaxed);
  return set != 0 ? set : block_cache_bytes();
}

std::size_t fit_block_cache() {
  const std::shared_ptr<rocksdb::Cache>& cache = block_cache();
  std::size_t fitted = block_cache_bytes();
  const std::size_t left = util::address_space_left();
  if (left != SIZE_MAX) {
    // The cache's own blocks are inside the address space used, and may stay there.
    const std::size_t room = left + std::min(cache->GetUsage(), block_cache_capacity());
    fitted = std::clamp(room / 4, LEAST_FITTED_CACHE, fitted);
  }
  // A change of less than an eighth is left alone: a limit that stays put sets it once.
  const std::size_t now = block_cache_capacity();
  if (fitted < now - now / 8 || fitted > now + now / 8 ||
      (fitted == block_cache_bytes() && fitted != now)) {
    cache->SetCapacity(fitted);
    capacity.store(fitted, std::memory_order_relaxed);
    return fitted;
  }
  return now;
}

std::size_t scaled_with_cache(std::size_t bytes) {
  return static_cast<std::size_t>(static_cast<double>(bytes) *
                                  static_cast<double>(block_cache_capacity()) /
                                  static_cast<double>(MIN_BLOCK_CACHE_BYTES));
}

// One block cache for every column family of every store in the process. Each table
// factory would otherwise make its own 8 MiB cache, too small for the working set of a
// million-quad store, so scans and dictionary reads kept reading and decompressing the
// same blocks. A fixed 512 MiB held a ten-million-quad store's index and term blocks only in
// part: queries that ran one after the other pushed each other's blocks out and read them
// from files again, so a query's time grew faster than the data it read. Memory is only taken
// as blocks are read.
// A child made by fork() takes a cache of its own, and leaves its parent's (one of the parent's
// threads may have held one of its locks at the fork).
const std::shared_ptr<rocksdb::Cache>& block_cache() {
  static std::shared_ptr<rocksdb::Cache>* cache = [] {
    pthread_atfork(nullptr, nullptr, [] {
      cache = new std::shared_ptr<rocksdb::Cache>(new_checked_cache(block_cache_bytes()));
    });
    return new std::shared_ptr<rocksdb::Cache>(new_checked_cache(block_cache_bytes()));
  }();
  return *cache;
}

std::size_t warm_budget() { return block_cache_capacity() / 4 * 3; }

const std::shared_ptr<rocksdb::Statistics>& read_statistics() {
  // Never destroyed: a daemon thread may read it while the interpreter's exit runs the
  // process's static destructors.
  static const auto* statistics = [] {
    auto* made = new std::shared_ptr<rocksdb::Statistics>(rocksdb::CreateDBStatistics());
    (*made)->set_stats_level(rocksdb::StatsLevel::kExceptHistogramOrTimers);
    return made;
  }();
  return *statistics;
}

namespace {

StorageError threads_refused() {
  return StorageError::io("the system refused the threads the store needs (" +
                          std::string(std::strerror(EAGAIN)) +
                          "): the process has reached its limit on threads or on address space",
                          EAGAIN);
}

// The least that the memtables of a store together may take under an address-space limit: two
// of their blocks (an eighth of a family's 64 MiB write buffer each).
constexpr std::size_t MIN_MEMTABLES_BYTES = std::size_t{16} << 20;

// The CPUs the process may run on (its affinity), which its background work shares.
int usable_threads() {
  return static_cast<int>(std::clamp<std::size_t>(util::usable_cpus(), 1, INT_MAX));
}

// Block-based tables reading through the shared cache.
rocksdb::BlockBasedTableOptions table_options() {
  rocksdb::BlockBasedTableOptions table;
  table.block_cache = block_cache();
  return table;
}

// RocksDB's default family options, built once per process, at the first open. A set built anew
// makes a block cache of its own (8 MiB, its shards taken from malloc and used unchecked) that
// every set here replaces at once; a bulk load's threads build sets for their table files where
// malloc may refuse, and copies of this one make none.
const rocksdb::ColumnFamilyOptions& rocksdb_defaults() {
  static const auto* defaults = [] {
    auto* made = new rocksdb::ColumnFamilyOptions();
    rocksdb::BlockBasedTableOptions table;
    table.no_block_cache = true;
    made->table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
    return made;
  }();
  return *defaults;
}

rocksdb::ColumnFamilyOptions lz4_options() {
  rocksdb::ColumnFamilyOptions options = rocksdb_defaults();
  options.compression = rocksdb::kLZ4Compression;
  // A memtable takes its memory in blocks of this size (1 MiB by default): where malloc refuses,
  // a write that starts a block in each family it touches is served whole from the reserve.
  options.arena_block_size = util::RESERVED_ARENA_BLOCK_BYTES;
  return options;
}

}  // namespace

std::size_t count_files(const std::filesystem::path& directory, std::string_view extension) {
  std::size_t files = 0;
  util::for_each_entry(directory, [&](const std::filesystem::path& file) {
    if (file.extension() == extension) ++files;
    return true;
  });
  return files;
}

StorageResult<rocksdb::DBOptions> database_options(std::size_t table_files) {
  const int n = usable_threads();
  rocksdb::DBOptions options;
  options.env = process_env();
  options.create_if_missing = true;
  options.create_missing_column_families = true;
  options.statistics = read_statistics();
  // The info log is the store's own (info_log.h), given at the open; RocksDB, which also
  // removes old info logs when it looks for obsolete files, keeps as many as it does.
  options.keep_log_file_num = INFO_LOG_FILES;
  // A write that met a full disk may leave the tail of its log cut short; the write failed, and
  // the next one goes to a new log. The open replays every log whole but for such a tail:
  // RocksDB's default stops at the first cut record and drops every later log (and refuses to
  // open once a family was flushed past it), which a full disk turned into a lost store.
  options.wal_recovery_mode = rocksdb::WALRecoveryMode::kTolerateCorruptedTailRecords;
  // The store flushes its families itself as it closes. What the memtables hold besides the
  // logged writes (a key kept there for the log's sake, the counters a bulk load writes again
  // with its bracket) need not outlive the store, and a close after a failed write must not
  // start another flush.
  options.avoid_flush_during_shutdown = true;
  // No file is preallocated. RocksDB asks the file system for the blocks of a whole write buffer
  // (about 70 MiB) ahead of a write-ahead log's or table file's writes, and for 4 MiB ahead of a
  // manifest's; where the request fails, ext4 keeps the blocks it did hand out, past the file's
  // end, until the file is closed whole. A store on a small disk then held every free block, its
  // close found no room for its flush, and a store killed so held them for good: each later open
  // failed for want of the room its own log held.
  options.allow_fallocate = false;
  // An open reads every table file's metadata, each column family's on threads started for it
  // and joined again. Stores hold few files (a bulk-loaded ten-million-quad store has 9, a
  // million-quad one 7): one thread read those of the million-quad store in 2-3 ms, where
  // starting 4 or 16 threads per family took 60 ms, paid at every open (a command-line tool
  // opens its store on every run). Threads are only started for many files.
  const std::size_t opening_threads = std::clamp<std::size_t>(table_files / 64, 1, 16);
  options.max_file_opening_threads = static_cast<int>(opening_threads);
  // The threads an open may start: the pools' (n for compactions, up to two for flushes), the
  // timer of the periodic tasks and those that read the table files. RocksDB ends the process
  // when the timer or a reader is refused, so the room is counted first (threads, and address
  // space for their stacks and malloc arenas); short of it, the open takes one compaction
  // thread, one flush thread and the timer, and reads the table files on its own thread. The
  // pools grow one thread at a time and stop at a refusal (process_env).
  const std::size_t wanted = static_cast<std::size_t>(n) + 3 + opening_threads;
  // Under an address-space limit: threads share malloc's arenas, the block cache fits the room
  // (fit_block_cache), and the memtables of every column family together take at most an
  // eighth of it (RocksDB flushes the largest when they reach that), so that neither grows
  // into the room that writes check for (write_headroom.h).
  util::share_malloc_arenas();
  fit_block_cache();
  if (const std::size_t left = util::address_space_left(); left != SIZE_MAX) {
    options.db_write_buffer_size = std::max(left / 8, MIN_MEMTABLES_BYTES);
  }
  if (util::room_for_threads(wanted) && util::spare_threads(wanted) == wanted) {
    options.IncreaseParallelism(n);
    options.max_background_jobs = n;
    return options;
  }
  options.IncreaseParallelism(1);
  options.max_background_jobs = 2;  // one flush, one compaction at a time
  options.max_file_opening_threads = 1;
  if (background_threads(rocksdb::Env::Priority::LOW) == 0 || util::spare_threads(1) == 0) {
    return std::unexpected(threads_refused());
  }
  return options;
}

rocksdb::ColumnFamilyOptions index_cf_options(std::size_t prefix_len) {
  rocksdb::ColumnFamilyOptions options = lz4_options();
  options.prefix_extractor.reset(rocksdb::NewFixedPrefixTransform(prefix_len));
  rocksdb::BlockBasedTableOptions table = table_options();
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
  table.index_type = rocksdb::BlockBasedTableOptions::kTwoLevelIndexSearch;
  table.partition_filters = true;
  // Every seek reads one index partition and one filter partition per table file; pinned by
  // the table reader, they are found without a block-cache lookup (a shard lock and a hash
  // probe each) and never evicted by data blocks.
  table.metadata_cache_options.partition_pinning = rocksdb::PinningTier::kAll;
  options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
  return options;
}

rocksdb::ColumnFamilyOptions dictionary_cf_options() {
  rocksdb::ColumnFamilyOptions options = lz4_options();
  rocksdb::BlockBasedTableOptions table = table_options();
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
  options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
  return options;
}

rocksdb::ColumnFamilyOptions plain_cf_options() {
  rocksdb::ColumnFamilyOptions options = lz4_options();
  rocksdb::BlockBasedTableOptions table = table_options();
  // Terms are read one id at a time, in no order, whenever an answer is decoded. With one
  // index block per table file (thousands of entries in a large store) each read paid a
  // binary search over it that missed the processor's caches at every step; a two-level
  // index searches one small pinned partition instead, and a hash index in each data block
  // finds the id without a search of the block.
  table.index_type = rocksdb::BlockBasedTableOptions::kTwoLevelIndexSearch;
  table.metadata_cache_options.partition_pinning = rocksdb::PinningTier::kAll;
  table.data_block_index_type = rocksdb::BlockBasedTableOptions::kDataBlockBinaryAndHash;
  options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
  return options;
}

rocksdb::ColumnFamilyOptions family_options(std::string_view family) {
  if (family == "id2str" || family == "stats") return plain_cf_options();
  if (family == "str2id") return dictionary_cf_options();
  if (family == DEFAULT_FAMILY) {
    rocksdb::ColumnFamilyOptions options = rocksdb_defaults();
    options.arena_block_size = util::RESERVED_ARENA_BLOCK_BYTES;
    options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table_options()));
    return options;
  }
  return index_cf_options();
}

}  // namespace quarn::store::rocks
