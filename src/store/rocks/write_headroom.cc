#include "store/rocks/write_headroom.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <new>
#include <string>

#include "store/rocks/heap_free.h"
#include "store/rocks/layout.h"
#include "util/allocation_reserve.h"
#include "util/spare_threads.h"

namespace quarn::store::rocks {
namespace {

// A write is let through without a check while the writes since the last check are under
// RECHECK_BYTES, for RECHECK_INTERVAL after it: far less than WRITE_MARGIN either way.
constexpr std::size_t RECHECK_BYTES = std::size_t{1} << 20;
constexpr std::chrono::milliseconds RECHECK_INTERVAL{1};

// Of READ_MARGIN, room for READ_AHEADS pieces of READ_PIECE is asked for in chunks that take
// one, the rest in chunks that take a block (BLOCK_PIECE).
constexpr std::size_t READ_AHEADS = 4;

// Whether the system refuses a writable mapping past its commit limit (strict overcommit,
// vm.overcommit_memory 2); read once, as the system's setting seldom changes.
bool strict_overcommit() {
  static const bool strict = [] {
    std::ifstream mode("/proc/sys/vm/overcommit_memory");
    int value = 0;
    return mode >> value && value == 2;
  }();
  return strict;
}

// Under strict overcommit, what the system's commit limit leaves (/proc/meminfo's CommitLimit
// less Committed_AS); SIZE_MAX otherwise, where a mapping of a margin's size is not refused.
std::size_t commit_left() {
  if (!strict_overcommit()) return SIZE_MAX;
  std::ifstream meminfo("/proc/meminfo");
  std::size_t limit_kib = 0;
  std::size_t committed_kib = 0;
  for (std::string name, rest; meminfo >> name;) {
    std::size_t kib = 0;
    if (!(meminfo >> kib)) return 0;
    if (name == "CommitLimit:") limit_kib = kib;
    if (name == "Committed_AS:") committed_kib = kib;
    std::getline(meminfo, rest);
  }
  return committed_kib >= limit_kib ? 0 : (limit_kib - committed_kib) << 10;
}

// What can still be mapped: the address space left under its limit, and under strict
// overcommit what the commit limit leaves.
std::size_t room_left() { return std::min(util::address_space_left(), commit_left()); }

// Whether there is room for a write of `bytes`: in the address space, or, where that is short,
// with the free chunks of the main malloc arena that take a memtable's block (heap_free; free
// memory is committed already).
bool has_write_room(std::size_t bytes) {
  const std::size_t left = room_left();
  return left >= bytes || left + heap_free().memtable_blocks >= bytes;
}

// Whether there is room for a read's READ_MARGIN: its read-ahead pieces in the address space
// or in chunks that take one, and the whole in chunks that take a block. A request that ran out
// of memory while blocks came into the cache leaves its freed memory between them, in chunks
// mostly smaller than READ_PIECE: counted in those alone, every read after it found too little
// room for as long as the blocks stayed (a persistent store refused every small query after a
// DISTINCT over long texts ran out of memory at 30 or 40 MiB of headroom).
bool has_read_room() {
  const std::size_t left = room_left();
  if (left >= READ_MARGIN) return true;
  const HeapFree free = heap_free();
  return left + free.read_pieces >= READ_MARGIN ||
         (left + free.read_pieces >= READ_AHEADS * READ_PIECE &&
          left + free.blocks >= READ_MARGIN);
}

}  // namespace

bool can_map(std::size_t bytes) {
  // The room is counted, not tried: a trial mapping takes what it measures from every other
  // thread while it stands, and the warm-up's (96 MiB, every thousand keys on each of its
  // threads) left a request's read under a limit of 100 MiB no room for its own check.
  return room_left() >= bytes;
}

void ensure_write_headroom(std::size_t bytes) {
  // A small write soon after a check that passed is let through: the check (four system calls,
  // about 5 us) would otherwise cost a single-quad write a fifth of its time.
  // RocksDB drew on the reserve and the system still refuses memory: the request ends.
  if (util::reserve_short()) throw std::bad_alloc();
  thread_local std::chrono::steady_clock::time_point checked_at;
  thread_local std::size_t written_since = 0;
  auto now = std::chrono::steady_clock::now();
  written_since += bytes;
  if (written_since < RECHECK_BYTES && now - checked_at < RECHECK_INTERVAL) return;
  if (!has_write_room(bytes + WRITE_MARGIN)) throw std::bad_alloc();
  checked_at = now;
  written_since = 0;
}

bool read_headroom() {
  if (util::reserve_short()) return false;
  thread_local std::chrono::steady_clock::time_point checked_at;
  const auto now = std::chrono::steady_clock::now();
  if (now - checked_at < RECHECK_INTERVAL) return true;
  fit_block_cache();
  if (!has_read_room()) return false;
  checked_at = now;
  return true;
}

void ensure_read_headroom() {
  if (!read_headroom()) throw std::bad_alloc();
}

std::size_t term_write_bytes(const rdf::Term& term) {
  // Each entry: its key and value, their lengths and the family's tag (under 32 bytes), and
  // the row: the text, the datatype or language, and the row's own header.
  constexpr std::size_t ENTRY = 64;
  std::size_t row = term.value().size() + ENTRY;
  if (term.is_literal()) row += term.datatype().size() + term.language().size();
  std::size_t bytes = 2 * (row + ENTRY);
  if (term.is_triple()) {
    const rdf::Triple& triple = term.triple();
    bytes += term_write_bytes(triple.subject) + term_write_bytes(triple.predicate) +
             term_write_bytes(triple.object);
  }
  return bytes;
}

}  // namespace quarn::store::rocks
