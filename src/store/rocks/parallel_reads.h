#pragma once
// Point reads of many keys of one column family, shared out among threads. A MultiGet costs a
// few microseconds of processor time per key (an index search, a block-cache lookup and a
// block search in every table file that may hold it) even when every block is cached, so the
// first decoding of a large answer's terms (hundreds of thousands of rows of a store that was
// just opened) is bound by one core; slices of the batch read on their own threads divide it.
#include <span>

#include <rocksdb/db.h>

#include "store/rocks/rocks_handle.h"

namespace quarn::store::rocks {

// Batches below this many keys are read by the calling thread alone.
inline constexpr std::size_t PARALLEL_READ_MIN = 512;
// Keys a thread reads at the least.
inline constexpr std::size_t KEYS_PER_THREAD = 256;
// Threads a batch is shared out among at the most, the calling one included.
inline constexpr unsigned MAX_READ_THREADS = 4;

// MultiGet of `keys` in `family`: `values[i]` and `statuses[i]` answer `keys[i]`; the three
// spans have the same size.
void multi_get(const RocksHandle& db, rocksdb::ColumnFamilyHandle* family,
               std::span<const rocksdb::Slice> keys, std::span<rocksdb::PinnableSlice> values,
               std::span<rocksdb::Status> statuses);

}  // namespace quarn::store::rocks
