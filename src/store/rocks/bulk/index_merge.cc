#include "store/rocks/bulk/index_merge.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <rocksdb/env.h>
#include <rocksdb/sst_file_writer.h>

#include "store/rocks/bulk/worker_thread.h"
#include "store/rocks/bytes.h"
#include "store/rocks/layout.h"
#include "store/rocks/rocks_handle.h"
#include "store/rocks/write_headroom.h"

namespace quarn::store::rocks::bulk {
namespace {

constexpr std::size_t RUN_READ_BUFFER = 8192;
constexpr std::size_t RUN_ROW_BUFFER = 8192;

// One sorted source of keys: a run file read in blocks, or the in-memory rows.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The current key, or nothing once exhausted.
  virtual const char* key() const = 0;
  virtual StorageResult<void> advance() = 0;
};

class RunSource final : public KeySource {
 public:
  static StorageResult<std::unique_ptr<RunSource>> open(const RunFile& run, std::size_t width) {
    auto reader = ScratchReader::open(run.path, RUN_READ_BUFFER);
    if (!reader) return std::unexpected(std::move(reader).error());
    std::unique_ptr<RunSource> source(new RunSource(std::move(*reader), run.records, width));
    QUARN_CHECK(source->refill());
    return source;
  }
  const char* key() const override { return pos_ < end_ ? buffer_.data() + pos_ : nullptr; }
  StorageResult<void> advance() override {
    pos_ += width_;
    if (pos_ >= end_) return refill();
    return {};
  }

 private:
  RunSource(ScratchReader reader, std::uint64_t records, std::size_t width)
      : reader_(std::move(reader)), records_(records), width_(width),
        buffer_(RUN_ROW_BUFFER * width, '\0') {}

  StorageResult<void> refill() {
    QUARN_TRY(std::size_t got, read_run_rows(reader_, buffer_, width_));
    pos_ = 0;
    end_ = got;
    seen_ += got / width_;
    if (got == 0 && seen_ != records_) {
      return std::unexpected(StorageError::corruption(
          "sort run " + reader_.path().filename().string() + " holds " + std::to_string(seen_) +
          " rows where " + std::to_string(records_) + " were written"));
    }
    return {};
  }

  ScratchReader reader_;
  std::uint64_t records_;
  std::uint64_t seen_ = 0;
  std::size_t width_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

template <std::size_t W>
class RowSource final : public KeySource {
 public:
  explicit RowSource(KeyedRows<W> rows) : rows_(std::move(rows)) { load(); }
  const char* key() const override { return has_ ? key_ : nullptr; }
  StorageResult<void> advance() override {
    load();
    return {};
  }

 private:
  void load() {
    has_ = next_ < rows_.rows.size();
    if (has_) rows_.key(next_, key_);
    ++next_;
  }
  KeyedRows<W> rows_;
  std::size_t next_ = 0;
  bool has_ = false;
  char key_[8 * W];
};

// Which of the load's keys one index family of the store already holds, found a batch of
// keys at a time. A walk of the whole family beside the load's keys would step, in one call,
// over every key deleted there since the family was last compacted, without a look at the
// cancel flag (two million such markers took 1.5 s). A batch is read through an iterator
// bounded by its first and last key, so that a call steps over the markers between two keys of
// the load at most; it reaches each key by a few steps, or by a seek past a longer run of
// stored keys. Should a call still meet more than MAX_SKIPPED markers (the load's keys spread
// thinly among many deleted ones), the batch's remaining keys are point reads, which find the
// newest entry of a key in each table file that may hold it, the Bloom filters answering for
// the others: bounded for every key, though slower than the walk where keys lie close.
class StoredKeys {
 public:
  static constexpr std::size_t BATCH = 1024;

  static StorageResult<StoredKeys> open(const RocksHandle& db, std::string_view family,
                                        std::size_t width) {
    QUARN_TRY(auto* handle, db.column_family(family));
    return StoredKeys(db, handle, width);
  }

  // Takes the next key of the load (keys come in ascending order, each once).
  void add(std::string_view key) { keys_.append(key); }
  bool full() const { return keys_.size() == BATCH * width_; }

  // Looks the waiting keys up and calls `fresh(key)`, in order, for each one the family lacks.
  template <class Fresh>
  StorageResult<void> resolve(Fresh&& fresh) {
    const std::size_t count = keys_.size() / width_;
    if (count == 0) return {};
    ensure_read_headroom();
    // The least key above the batch's last one.
    std::string upper = key(count - 1).ToString();
    upper.push_back('\0');
    const rocksdb::Slice upper_slice(upper);
    rocksdb::ReadOptions options;
    options.total_order_seek = true;
    options.iterate_upper_bound = &upper_slice;
    options.max_skippable_internal_keys = MAX_SKIPPED;
    std::unique_ptr<rocksdb::Iterator> it(db_->db().NewIterator(options, handle_));
    it->Seek(key(0));
    std::size_t i = 0;
    for (; i < count; ++i) {
      const rocksdb::Slice wanted = key(i);
      for (int steps = 0; it->Valid() && it->key().compare(wanted) < 0; ++steps) {
        // The keys of a batch may lie thinly among millions of deleted ones: the flag is read
        // before each step, which passes MAX_SKIPPED markers at most.
        if (util::current_cancel_flag_set()) return std::unexpected(interrupted_error());
        if (steps < STEPS_BEFORE_SEEK) {
          it->Next();
        } else {
          it->Seek(wanted);
        }
      }
      if (!it->status().ok()) break;
      if (!it->Valid() || it->key() != wanted) QUARN_CHECK(fresh(wanted.ToStringView()));
    }
    if (i < count) {
      // The iterator is not used again once it has failed.
      rocksdb::Status status = it->status();
      it.reset();
      if (!status.IsIncomplete()) return std::unexpected(io_error(status));
      QUARN_CHECK(read_points(i, count, fresh));
    }
    keys_.clear();
    return {};
  }

 private:
  // Deletion markers (and older versions of keys) that one step of a batch's iterator may pass
  // over: some milliseconds.
  static constexpr std::uint64_t MAX_SKIPPED = 1 << 15;
  // Steps towards a key before the iterator seeks it instead.
  static constexpr int STEPS_BEFORE_SEEK = 8;

  StoredKeys(const RocksHandle& db, rocksdb::ColumnFamilyHandle* handle, std::size_t width)
      : db_(&db), handle_(handle), width_(width) {
    keys_.reserve(BATCH * width);
  }

  rocksdb::Slice key(std::size_t i) const { return {keys_.data() + i * width_, width_}; }

  // Point reads of the keys [first, count) of the batch.
  template <class Fresh>
  StorageResult<void> read_points(std::size_t first, std::size_t count, Fresh& fresh) {
    const std::size_t n = count - first;
    std::vector<rocksdb::Slice> slices;
    slices.reserve(n);
    for (std::size_t i = first; i < count; ++i) slices.push_back(key(i));
    std::vector<rocksdb::PinnableSlice> values(n);
    std::vector<rocksdb::Status> statuses(n);
    ensure_read_headroom();
    db_->db().MultiGet(rocksdb::ReadOptions(), handle_, n, slices.data(), values.data(),
                       statuses.data(), /*sorted_input=*/true);
    for (std::size_t i = 0; i < n; ++i) {
      if (statuses[i].ok()) continue;
      if (!statuses[i].IsNotFound()) return std::unexpected(io_error(statuses[i]));
      QUARN_CHECK(fresh(slices[i].ToStringView()));
    }
    return {};
  }

  const RocksHandle* db_;
  rocksdb::ColumnFamilyHandle* handle_;
  std::size_t width_;
  std::string keys_;  // the waiting keys, back to back
};

// The two orders whose keys are counted, and where their keys hold the predicate.
constexpr std::size_t DSPO_ORDER = 0;
constexpr std::size_t GSPO_ORDER = 6;
std::size_t predicate_at(std::size_t order) { return order == DSPO_ORDER ? 8 : 16; }

// Counts keys by predicate. Keys come sorted with the predicate after the subject, so runs of
// one predicate are common and are added to the map at once.
class KeyTally {
 public:
  explicit KeyTally(std::size_t predicate_at) : predicate_at_(predicate_at) {}
  void add(std::string_view key) {
    std::uint64_t predicate = read_u64(key.substr(predicate_at_));
    if (predicate != predicate_ || run_ == 0) {
      flush();
      predicate_ = predicate;
    }
    ++run_;
  }
  IndexCounts take() {
    flush();
    return std::move(counts_);
  }

 private:
  void flush() {
    if (run_ == 0) return;
    counts_.quads += run_;
    counts_.predicates[core::TermId(predicate_)] += run_;
    run_ = 0;
  }
  std::size_t predicate_at_;
  std::uint64_t predicate_ = 0;
  std::uint64_t run_ = 0;
  IndexCounts counts_;
};

// Everything the merge threads share; read-only except the task counter and the results.
struct MergeJob {
  MergeJob(const std::filesystem::path& dir, const SplitRows& last, const IndexRuns* runs,
           std::uint64_t index_file_rows, const FaultPoint& faults, const RocksHandle* stored)
      : dir(dir), last(last), runs(runs), index_file_rows(index_file_rows), faults(faults),
        stored(stored) {}

  const std::filesystem::path& dir;
  const SplitRows& last;
  const IndexRuns* runs;
  std::uint64_t index_file_rows;
  const FaultPoint& faults;
  const RocksHandle* stored;
  std::atomic<std::size_t> next_task = 0;
  std::atomic<bool> stop = false;
  // A thread ran out of memory (or found too little room to read the store): the caller
  // throws std::bad_alloc once every thread has ended.
  std::atomic<bool> out_of_memory = false;
  absl::Mutex mutex;
  std::optional<StorageError> error ABSL_GUARDED_BY(mutex);  // the first failure
  // Per order, in order.
  std::array<std::vector<std::filesystem::path>, ORDER_COUNT> files ABSL_GUARDED_BY(mutex);
  // Of the default graph ("dspo") and the named graphs ("gspo").
  IndexCounts triples ABSL_GUARDED_BY(mutex);
  IndexCounts quads ABSL_GUARDED_BY(mutex);

  void fail(StorageError e) {
    absl::MutexLock lock(&mutex);
    if (!error) error = std::move(e);
    next_task.store(ORDER_COUNT);
    stop.store(true);
  }
};

// Merges one order into table files; the files made so far are listed in `files` even when
// it fails.
StorageResult<void> merge_order(MergeJob& job, std::size_t order,
                                std::vector<std::filesystem::path>& files) {
  QUARN_CHECK(job.faults.check(BulkPhase::Merge));
  const std::size_t width = order_width(order);
  const bool counted = order == DSPO_ORDER || order == GSPO_ORDER;
  std::vector<std::unique_ptr<KeySource>> sources;
  // The keys of a counted order that the store holds already are neither counted nor written.
  std::optional<StoredKeys> stored;
  if (counted && job.stored) {
    QUARN_TRY(stored, StoredKeys::open(*job.stored, order_at(order).name, width));
  }
  if (job.runs) {
    for (const RunFile& run : job.runs->set(order).runs) {
      QUARN_TRY(auto source, RunSource::open(run, width));
      sources.push_back(std::move(source));
    }
  }
  if (order < TRIPLE_ORDERS.size()) {
    if (!job.last.triples.rows.empty()) {
      KeyedRows<3> rows = job.last.triples;
      if (!rows.sort_by(order_at(order))) return std::unexpected(interrupted_error());
      sources.push_back(std::make_unique<RowSource<3>>(std::move(rows)));
    }
  } else if (!job.last.quads.rows.empty()) {
    KeyedRows<4> rows = job.last.quads;
    if (!rows.sort_by(order_at(order))) return std::unexpected(interrupted_error());
    sources.push_back(std::make_unique<RowSource<4>>(std::move(rows)));
  }
  // A binary heap of source numbers, smallest key first, then the smaller source.
  std::vector<std::size_t> heap;
  auto after = [&](std::size_t a, std::size_t b) {
    int c = std::memcmp(sources[a]->key(), sources[b]->key(), width);
    return c != 0 ? c > 0 : a > b;
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i]->key()) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), after);

  const rocksdb::Options options(rocksdb::DBOptions(), index_cf_options(8));
  std::optional<rocksdb::SstFileWriter> writer;
  std::uint64_t in_file = 0;
  std::string previous;
  std::uint64_t merged = 0;
  KeyTally tally(counted ? predicate_at(order) : 0);
  auto finish_file = [&]() -> StorageResult<void> {
    rocksdb::Status status = writer->Finish();
    writer.reset();
    in_file = 0;
    if (!status.ok()) return std::unexpected(io_error(status));
    return {};
  };
  auto write = [&](std::string_view key) -> StorageResult<void> {
    if (!writer) {
      files.push_back(job.dir / (std::string(order_at(order).name) + "." +
                                 std::to_string(files.size()) + ".sst"));
      writer.emplace(rocksdb::EnvOptions(), options);
      rocksdb::Status status = writer->Open(files.back().string());
      if (!status.ok()) return std::unexpected(io_error(status));
    }
    rocksdb::Status status = writer->Put(key, rocksdb::Slice());
    if (!status.ok()) return std::unexpected(io_error(status));
    if (++in_file == job.index_file_rows) QUARN_CHECK(finish_file());
    return {};
  };
  auto take = [&](std::string_view key) -> StorageResult<void> {
    if (counted) tally.add(key);
    return write(key);
  };
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    std::size_t source = heap.back();
    std::string_view key(sources[source]->key(), width);
    if (key != previous) {
      if (!stored) {
        QUARN_CHECK(take(key));
      } else {
        stored->add(key);
        if (stored->full()) QUARN_CHECK(stored->resolve(take));
      }
      previous.assign(key);
    }
    QUARN_CHECK(sources[source]->advance());
    if (sources[source]->key()) {
      std::push_heap(heap.begin(), heap.end(), after);
    } else {
      heap.pop_back();
    }
    if (job.stop.load(std::memory_order_relaxed)) break;
    if ((++merged & 0xFFF) == 0 && util::current_cancel_flag_set()) {
      return std::unexpected(interrupted_error());
    }
  }
  if (stored && !job.stop.load(std::memory_order_relaxed)) QUARN_CHECK(stored->resolve(take));
  if (writer) QUARN_CHECK(finish_file());
  if (counted) {
    absl::MutexLock lock(&job.mutex);
    (order == DSPO_ORDER ? job.triples : job.quads) = tally.take();
  }
  return {};
}

StorageResult<int> merge_thread(MergeJob& job) {
  for (;;) {
    std::size_t order = job.next_task.fetch_add(1);
    if (order >= ORDER_COUNT) return 0;
    std::vector<std::filesystem::path> files;
    StorageResult<void> merged;
    try {
      merged = merge_order(job, order, files);
    } catch (const std::bad_alloc&) {
      job.out_of_memory.store(true);
      merged = std::unexpected(StorageError::io("a merge thread ran out of memory"));
    }
    {
      absl::MutexLock lock(&job.mutex);
      job.files[order] = std::move(files);
    }
    if (!merged) job.fail(std::move(merged).error());
  }
}

}  // namespace

StorageResult<IndexFiles> build_index_files(const std::filesystem::path& dir,
                                            const QuadBatch& last, std::optional<IndexRuns> runs,
                                            std::uint64_t index_file_rows,
                                            const FaultPoint& faults, const RocksHandle* stored) {
  SplitRows rows = split_by_graph(last);
  MergeJob job(dir, rows, runs ? &*runs : nullptr, index_file_rows, faults, stored);
  {
    std::vector<WorkerThread<int>> threads;
    // Each thread takes the next order left: fewer threads do when the system refuses some.
    for (int i = 0; i < MERGE_THREADS; ++i) {
      try {
        threads.emplace_back("a merge thread", [&job] { return merge_thread(job); });
      } catch (const std::system_error&) {
        if (threads.empty()) throw;
        break;
      }
    }
    for (auto& thread : threads) {
      auto joined = thread.join();
      // A thread that panicked is reported whatever else failed.
      if (!joined) {
        absl::MutexLock lock(&job.mutex);
        job.error = std::move(joined).error();
      }
    }
  }
  if (job.out_of_memory.load()) throw std::bad_alloc();
  // Uncontended: every merge thread has ended.
  absl::MutexLock lock(&job.mutex);
  IndexFiles made;
  for (std::size_t order = 0; order < ORDER_COUNT; ++order) {
    for (auto& path : job.files[order]) {
      made.files.push_back({order_at(order).name, std::move(path)});
    }
  }
  if (job.error) {
    for (const TableFile& file : made.files) remove_scratch_file(file.path);
    return std::unexpected(std::move(*job.error));
  }
  made.counts = std::move(job.triples);
  made.counts.quads += job.quads.quads;
  for (const auto& [predicate, count] : job.quads.predicates) {
    made.counts.predicates[predicate] += count;
  }
  return made;
}

StorageResult<std::optional<TableFile>> build_graphs_file(
    const std::filesystem::path& dir, const absl::btree_set<core::TermId>& graphs) {
  if (graphs.empty()) return std::nullopt;
  TableFile file{"graphs", dir / "graphs.0.sst"};
  rocksdb::SstFileWriter writer(rocksdb::EnvOptions(),
                                rocksdb::Options(rocksdb::DBOptions(), index_cf_options(8)));
  rocksdb::Status status = writer.Open(file.path.string());
  // btree_set orders ids numerically, which is the order of their big-endian keys.
  for (auto it = graphs.begin(); status.ok() && it != graphs.end(); ++it) {
    status = writer.Put(id_key(*it), rocksdb::Slice());
  }
  if (status.ok()) status = writer.Finish();
  if (!status.ok()) {
    remove_scratch_file(file.path);
    return std::unexpected(io_error(status));
  }
  return file;
}

}  // namespace quarn::store::rocks::bulk
