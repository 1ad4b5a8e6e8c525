#pragma once
// A reserve for the allocations that must not fail: those made in the frames of a library that
// cannot survive a std::bad_alloc unwinding through it (RocksDB: a table read left its thread's
// super-version marked in use and the next call aborted on an assertion, its write queue stayed
// held and the next close waited for good, its own threads ended the process). The process's
// operator new (python/operator_new.cc, the one the module gives the libraries it loads) asks
// here when malloc refuses: when a frame of a guarded library is on the calling thread's stack,
// the allocation is served from blocks malloc gave earlier (they free as any other block does)
// and the reserve is marked drawn on. The store's room checks then fail the request with
// std::bad_alloc in its own code, and the reserve is filled again where memory allows: at that
// check and at the end of each call into the module. A request that drew on it while memory
// came back by its next check goes on: RocksDB got what it asked for.
// The undo of a write cut short draws on it too (ReserveDraw).
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarn::util {

// The size of the blocks the reserve keeps most of among its large ones: a guarded library that
// takes its working memory in blocks of this size (RocksDB's memtable arenas, layout.cc) finds
// one for each of its write buffers that a write can touch while malloc refuses. A write that
// began a fresh memtable in every column family asked for more 1 MiB blocks than the reserve
// held, the throw left RocksDB's write queue held, and the next close waited for good.
inline constexpr std::size_t RESERVED_ARENA_BLOCK_BYTES = std::size_t{128} << 10;
inline constexpr std::size_t RESERVED_ARENA_BLOCKS = 16;

// Guards the frames of the shared library that holds `code` (the address of any function of
// it), and fills the reserve. A library already guarded is not guarded twice.
void guard_library_frames(const void* code) noexcept;

// Fills the reserve, as far as malloc gives, for the undo of writes (ReserveDraw) where no
// library is guarded yet.
void fill_reserve() noexcept;

// While one lives, the calling thread's allocations that malloc refuses are served from the
// reserve whatever frames are on its stack: for work that must not fail for want of memory,
// the undo of a write that a failed allocation cut short (the write's own changes use memory
// the process had; their undo must not need more than the reserve gives back). The reserve is
// then marked drawn on, as for a guarded library. Up to 16 threads draw at a time; past them a
// ReserveDraw does nothing.
class ReserveDraw {
 public:
  ReserveDraw() noexcept;
  ~ReserveDraw();
  ReserveDraw(const ReserveDraw&) = delete;
  ReserveDraw& operator=(const ReserveDraw&) = delete;

 private:
  std::atomic<std::uintptr_t>* slot_ = nullptr;  // this thread's, while it draws
};

// For an allocation that malloc refused: a block of at least `size` bytes aligned to
// `alignment` (at most 64) when a guarded library's frame is on the calling thread's stack and
// the reserve holds one; null otherwise. Allocates nothing.
void* reserve_block(std::size_t size, std::size_t alignment) noexcept;

// Whether the reserve was drawn on and cannot be filled whole again now: the system still
// refuses memory. A reserve that was drawn on is filled first; once it is whole it is unmarked.
bool reserve_short() noexcept;

// Fills the reserve again if it was drawn on, and unmarks it once it is whole: for the end of a
// call, where nothing is left to fail.
void settle_reserve() noexcept;

// Whether malloc gives a block of `bytes` now (it is freed at once): for a library that takes
// memory with malloc itself and uses a refused block unchecked, asked before calling it.
bool malloc_gives(std::size_t bytes) noexcept;

// The blocks the reserve holds now (for tests).
std::size_t reserve_blocks() noexcept;

}  // namespace quarn::util
