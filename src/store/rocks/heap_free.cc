#include "store/rocks/heap_free.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "util/malloc_report.h"

namespace quarn::store::rocks {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t WALK_SHARE = 20;
constexpr std::int64_t LEAST_REUSE_NS = 1'000'000;
// A walk claimed by a thread that never finishes it (a process forked during it) lets another
// walk after this long.
constexpr std::int64_t CLAIM_NS = 1'000'000'000;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// When the last walk's count stops serving.
std::atomic<std::int64_t> due_ns{0};
std::atomic<std::size_t> free_memtable_blocks{0};
std::atomic<std::size_t> free_read_pieces{0};
std::atomic<std::size_t> free_blocks{0};

}  // namespace

HeapFree heap_free() noexcept {
  const std::int64_t start = now_ns();
  std::int64_t due = due_ns.load(std::memory_order_acquire);
  // One thread walks; the others take the last count meanwhile.
  if (start >= due && due_ns.compare_exchange_strong(due, start + CLAIM_NS)) {
    static constexpr std::array<std::size_t, 3> PIECES{MEMTABLE_BLOCK, READ_PIECE, BLOCK_PIECE};
    std::array<std::size_t, 3> free{};
    util::main_arena_free(PIECES, free);
    free_memtable_blocks.store(free[0], std::memory_order_relaxed);
    free_read_pieces.store(free[1], std::memory_order_relaxed);
    free_blocks.store(free[2], std::memory_order_relaxed);
    const std::int64_t end = now_ns();
    // Unless heap_freed asked for a walk sooner meanwhile.
    std::int64_t claimed = start + CLAIM_NS;
    due_ns.compare_exchange_strong(
        claimed, end + std::max(LEAST_REUSE_NS, WALK_SHARE * (end - start)),
        std::memory_order_release);
  }
  return {free_memtable_blocks.load(std::memory_order_relaxed),
          free_read_pieces.load(std::memory_order_relaxed),
          free_blocks.load(std::memory_order_relaxed)};
}

void heap_freed() noexcept { due_ns.store(0, std::memory_order_release); }

}  // namespace quarn::store::rocks
