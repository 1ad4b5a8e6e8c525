#include "util/allocation_reserve.h"

#include <link.h>
#include <pthread.h>
#include <unwind.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace quarn::util {
namespace {

// The blocks kept per size class, 64 B to 1 MiB by powers of two: many small ones (a read's
// keys, strings and iterators; a bulk load's ingestion makes hundreds while it holds RocksDB's
// write queue, and with 32 of each size one that met a refusal drew them dry: the std::bad_alloc
// left the queue or a column family's reference held, and the next close waited for good or
// aborted), a few large (blocks read from a table) and the arena blocks of
// RESERVED_ARENA_BLOCK_BYTES: about 8.5 MiB in all.
constexpr std::size_t SMALLEST_CLASS = 6;
constexpr std::size_t LARGEST_CLASS = 20;
constexpr std::size_t CLASSES = LARGEST_CLASS - SMALLEST_CLASS + 1;
constexpr std::size_t MOST_BLOCKS = 256;
constexpr std::size_t ALIGNMENT = 64;

constexpr std::size_t blocks_of_class(std::size_t size_class) {
  const std::size_t shift = SMALLEST_CLASS + size_class;
  if ((std::size_t{1} << shift) == RESERVED_ARENA_BLOCK_BYTES) return RESERVED_ARENA_BLOCKS;
  return shift <= 12 ? MOST_BLOCKS : shift <= 16 ? 8 : 2;
}
static_assert(RESERVED_ARENA_BLOCKS <= MOST_BLOCKS);

// The blocks, under a spin lock: the lock is taken where malloc has just failed, and holds for a
// few loads and stores.
struct Reserve {
  std::atomic_flag lock;
  std::array<std::array<void*, MOST_BLOCKS>, CLASSES> blocks{};
  std::array<std::size_t, CLASSES> held{};
};

Reserve reserve;
std::atomic<bool> drawn{false};
// The threads inside a ReserveDraw, one slot each (0 when free), and how many there are. Not
// thread-local data: the check runs on every thread whose allocation malloc refuses, RocksDB's
// own among them, and a thread's first use of the module's thread-local data allocates it.
constexpr std::size_t MOST_DRAWS = 16;
std::array<std::atomic<std::uintptr_t>, MOST_DRAWS> drawing{};
std::atomic<std::size_t> draws{0};

std::uintptr_t this_thread() { return static_cast<std::uintptr_t>(::pthread_self()); }

bool drawing_here() {
  if (draws.load(std::memory_order_acquire) == 0) return false;
  const std::uintptr_t self = this_thread();
  for (const auto& slot : drawing) {
    if (slot.load(std::memory_order_relaxed) == self) return true;
  }
  return false;
}

class ReserveLock {
 public:
  ReserveLock() {
    while (reserve.lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~ReserveLock() { reserve.lock.clear(std::memory_order_release); }
  ReserveLock(const ReserveLock&) = delete;
  ReserveLock& operator=(const ReserveLock&) = delete;
};

// The executable ranges of the guarded libraries, set once each.
constexpr std::size_t MOST_RANGES = 4;
std::array<std::atomic<std::uintptr_t>, MOST_RANGES> range_starts{};
std::array<std::atomic<std::uintptr_t>, MOST_RANGES> range_ends{};
std::atomic<std::size_t> ranges{0};

bool guarded(std::uintptr_t address) {
  const std::size_t count = ranges.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    if (address >= range_starts[i].load(std::memory_order_relaxed) &&
        address < range_ends[i].load(std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// Whether a guarded library's frame is on the calling thread's stack. The unwinder finds each
// frame's table through the loaded objects' headers and allocates nothing.
bool in_guarded_frames() {
  struct Walk {
    bool found = false;
    int depth = 0;
  } walk;
  _Unwind_Backtrace(
      [](_Unwind_Context* context, void* raw) {
        auto& walk = *static_cast<Walk*>(raw);
        if (guarded(_Unwind_GetIP(context))) {
          walk.found = true;
          return _URC_END_OF_STACK;
        }
        return ++walk.depth < 512 ? _URC_NO_REASON : _URC_END_OF_STACK;
      },
      &walk);
  return walk.found;
}

// Fills every size class up to its count, as far as malloc gives; whether the reserve is whole.
bool fill() noexcept {
  bool whole = true;
  for (std::size_t size_class = 0; size_class < CLASSES; ++size_class) {
    const std::size_t size = std::size_t{1} << (SMALLEST_CLASS + size_class);
    for (;;) {
      {
        ReserveLock lock;
        if (reserve.held[size_class] >= blocks_of_class(size_class)) break;
      }
      void* block = std::aligned_alloc(ALIGNMENT, size);
      if (!block) {
        whole = false;
        break;
      }
      bool kept = false;
      {
        ReserveLock lock;
        if (reserve.held[size_class] < blocks_of_class(size_class)) {
          reserve.blocks[size_class][reserve.held[size_class]++] = block;
          kept = true;
        }
      }
      if (!kept) std::free(block);
    }
  }
  return whole;
}

}  // namespace

void guard_library_frames(const void* code) noexcept {
  // The executable segments of the object that one of its segments holds `code` in.
  struct Found {
    std::uintptr_t code;
    std::uintptr_t start = UINTPTR_MAX;
    std::uintptr_t end = 0;
  } found{reinterpret_cast<std::uintptr_t>(code)};
  ::dl_iterate_phdr(
      [](dl_phdr_info* object, std::size_t, void* raw) {
        auto& found = *static_cast<Found*>(raw);
        bool holds = false;
        std::uintptr_t start = UINTPTR_MAX;
        std::uintptr_t end = 0;
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = object->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const std::uintptr_t first = object->dlpi_addr + segment.p_vaddr;
          const std::uintptr_t last = first + segment.p_memsz;
          holds = holds || (found.code >= first && found.code < last);
          if (segment.p_flags & PF_X) {
            start = std::min(start, first);
            end = std::max(end, last);
          }
        }
        if (!holds) return 0;
        found.start = start;
        found.end = end;
        return 1;
      },
      &found);
  if (found.start < found.end && !guarded(found.start)) {
    static std::atomic_flag adding;
    while (adding.test_and_set(std::memory_order_acquire)) {
    }
    const std::size_t count = ranges.load(std::memory_order_relaxed);
    if (count < MOST_RANGES && !guarded(found.start)) {
      range_starts[count].store(found.start, std::memory_order_relaxed);
      range_ends[count].store(found.end, std::memory_order_relaxed);
      ranges.store(count + 1, std::memory_order_release);
    }
    adding.clear(std::memory_order_release);
  }
  fill();
}

void fill_reserve() noexcept { fill(); }

ReserveDraw::ReserveDraw() noexcept {
  const std::uintptr_t self = this_thread();
  for (auto& slot : drawing) {
    std::uintptr_t empty = 0;
    if (slot.compare_exchange_strong(empty, self, std::memory_order_acq_rel)) {
      slot_ = &slot;
      draws.fetch_add(1, std::memory_order_release);
      return;
    }
  }
}

ReserveDraw::~ReserveDraw() {
  if (!slot_) return;
  slot_->store(0, std::memory_order_release);
  draws.fetch_sub(1, std::memory_order_release);
}

void* reserve_block(std::size_t size, std::size_t alignment) noexcept {
  if (alignment > ALIGNMENT) return nullptr;
  if (!drawing_here() &&
      (ranges.load(std::memory_order_acquire) == 0 || !in_guarded_frames())) {
    return nullptr;
  }
  ReserveLock lock;
  for (std::size_t size_class = 0; size_class < CLASSES; ++size_class) {
    if ((std::size_t{1} << (SMALLEST_CLASS + size_class)) < size) continue;
    if (reserve.held[size_class] == 0) continue;
    drawn.store(true, std::memory_order_relaxed);
    return reserve.blocks[size_class][--reserve.held[size_class]];
  }
  return nullptr;
}

bool reserve_short() noexcept {
  if (!drawn.load(std::memory_order_relaxed)) return false;
  if (!fill()) return true;
  drawn.store(false, std::memory_order_relaxed);
  return false;
}

void settle_reserve() noexcept { reserve_short(); }

bool malloc_gives(std::size_t bytes) noexcept {
  void* block = std::malloc(bytes);
  if (!block) return false;
  std::free(block);
  return true;
}

std::size_t reserve_blocks() noexcept {
  ReserveLock lock;
  std::size_t count = 0;
  for (std::size_t held : reserve.held) count += held;
  return count;
}

}  // namespace quarn::util
