#pragma once
// Large batches of point reads shared out among threads. A MultiGet costs a few microseconds
// of processor time per key (an index search, a block-cache lookup and a block search in each
// table file that may hold it) even when every block is cached, and decoding what it read
// costs an allocation or two more, so the first decoding of a large answer's terms (hundreds
// of thousands of rows of a store that was just opened) is bound by one core; consecutive
// slices of the batch read and decoded on their own threads divide it.
#include <cstddef>

#include <absl/functional/function_ref.h>

namespace quarn::store::rocks {

// Batches below this many keys are read by the calling thread alone.
inline constexpr std::size_t SLICED_READ_MIN = 512;
// Keys a thread reads at the least.
inline constexpr std::size_t KEYS_PER_THREAD = 256;
// Threads a large read of the store takes at the most, the calling one included.
inline constexpr unsigned MAX_READ_THREADS = 4;

// The threads a large read of the store (a batch of term reads, a long range, the warming of
// the block cache) takes, the calling one included: half the CPUs the process may run on (its
// affinity), from one to MAX_READ_THREADS, so that other requests keep cores of their own.
unsigned read_threads();

// Readies the calling thread for a large read: names it (so that profiles tell its reads
// from the queries') and turns RocksDB's perf counting off for it (the level is per thread,
// and counting costs a thread-local lookup at every step).
void start_read_thread(const char* name);

// Calls `read(first, count)` for consecutive slices that cover [0, total), each slice on a
// thread of its own (the calling thread takes the first), and returns when all have ended.
// `read` must be safe to run on several threads at once, on disjoint slices.
void read_in_slices(std::size_t total, absl::FunctionRef<void(std::size_t, std::size_t)> read);

}  // namespace quarn::store::rocks
