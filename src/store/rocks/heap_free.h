#pragma once
// What the main malloc arena holds free in chunks that take RocksDB's pieces, for the room
// checks before reads and writes where the address space is short (write_headroom.h). Reading
// it walks every free chunk of every arena under the arenas' locks (util::main_arena_free),
// and after a request that ran out of memory the heap may hold a great many small ones: a walk
// on every check (each reading thread checks once a millisecond) stalled every allocation of
// the process and left a query crawling. One walk serves every thread for WALK_SHARE times what
// it took (a millisecond at least), so that walks take a small share of the time on any heap;
// a count is at most that old, as the room checks' own results are.
#include <cstddef>

namespace quarn::store::rocks {

// The largest pieces RocksDB allocates for a write (a block of a memtable: an eighth of its
// 64 MiB write buffer) and for a read (a block read ahead: 2 MiB at most as the store reads),
// and the pieces a read mostly allocates: the blocks of tables and of their index and filter
// partitions (a few KiB each).
inline constexpr std::size_t MEMTABLE_BLOCK = std::size_t{8} << 20;
inline constexpr std::size_t READ_PIECE = std::size_t{2} << 20;
inline constexpr std::size_t BLOCK_PIECE = std::size_t{64} << 10;

// The free bytes in chunks that take each piece, the top chunk among them.
struct HeapFree {
  std::size_t memtable_blocks = 0;
  std::size_t read_pieces = 0;
  std::size_t blocks = 0;
};

// The last walk's count, or a new one when it is due. Allocates only inside malloc's own report.
HeapFree heap_free() noexcept;

// After a request that ran out of memory freed what it took: the next count walks the heap
// again. Once per such request, which pays a walk of the heap anyway (its memory is trimmed).
void heap_freed() noexcept;

}  // namespace quarn::store::rocks
