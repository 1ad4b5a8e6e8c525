#pragma once
// RocksDB cannot survive an allocation failure inside one of its calls: the exception leaves
// its write queue with a writer that never finishes (the next write then waits forever) or a
// write batch half-changed. So before a write the store checks that the process can still map
// what the write may take, with a margin for the memtable's next block, and fails with
// std::bad_alloc before anything reaches RocksDB when it cannot; the write batch itself is
// sized in advance, so that RocksDB never grows it.
// Reads are checked alike: before a read makes RocksDB allocate (an iterator, a block read into
// the cache, a batch of point reads), and every so many steps of a long one, the store checks
// that READ_MARGIN can still be mapped; when it cannot, the read fails with std::bad_alloc in the
// store's own code, and the block cache is fitted to the room left (layout.h, fit_block_cache).
// Where the address space is short, both checks also count what malloc holds free in chunks
// that take RocksDB's pieces (a write's memtable blocks; a read's read-ahead pieces and table
// blocks), from a count of the heap that the threads share (heap_free.h): a request that ran
// out of memory frees most of what it took into the heap, which a few chunks still in use may
// keep from shrinking. Both checks fail, too, once an allocation in RocksDB's frames drew on
// the reserve that keeps it from failing there (util/allocation_reserve.h): the system refused
// memory, and the request ends in the store's own code.
#include <cstddef>

#include "rdf/term.h"

namespace quarn::store::rocks {

// Room kept beyond a write's own bytes: two memtable blocks (an eighth of RocksDB's 64 MiB
// write buffer each) and what the write's bookkeeping takes.
inline constexpr std::size_t WRITE_MARGIN = std::size_t{20} << 20;

// Room kept for what RocksDB allocates between two checks of a read: the blocks a step reads
// (with read-ahead) and their place in the cache before older blocks leave it.
inline constexpr std::size_t READ_MARGIN = std::size_t{24} << 20;

// Throws std::bad_alloc when there is no room now for `bytes` plus WRITE_MARGIN.
void ensure_write_headroom(std::size_t bytes);

// Whether `bytes` can be mapped now (the address space alone: for work that must stop short of
// the room requests need).
bool can_map(std::size_t bytes);

// Whether there is room for READ_MARGIN now (checked at most once a millisecond per thread),
// the block cache fitted to the room first; for threads that must not throw.
bool read_headroom();
// Throws std::bad_alloc when read_headroom() is false.
void ensure_read_headroom();

// At least the bytes that the dictionary rows of `term` (and of the terms inside a triple
// term) take in a write batch: its "id2str" and "str2id" entries.
std::size_t term_write_bytes(const rdf::Term& term);

}  // namespace quarn::store::rocks
