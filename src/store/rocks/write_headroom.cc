#include "store/rocks/write_headroom.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <new>
#include <string>

#include "store/rocks/layout.h"
#include "util/allocation_reserve.h"
#include "util/malloc_report.h"
#include "util/spare_threads.h"

namespace quarn::store::rocks {
namespace {

// A write is let through without a check while the writes since the last check are under
// RECHECK_BYTES, for RECHECK_INTERVAL after it: far less than WRITE_MARGIN either way.
constexpr std::size_t RECHECK_BYTES = std::size_t{1} << 20;
constexpr std::chrono::milliseconds RECHECK_INTERVAL{1};

// The largest pieces RocksDB allocates for a write (a block of a memtable: an eighth of its
// 64 MiB write buffer) and for a read (a block read ahead: 2 MiB at most as the store reads).
constexpr std::size_t MEMTABLE_BLOCK = std::size_t{8} << 20;
constexpr std::size_t READ_PIECE = std::size_t{2} << 20;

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

// Whether there is room for `bytes` allocated in pieces of at most `largest` bytes: in the
// address space, or, where that is short, with the free chunks of the main malloc arena that
// hold such a piece (util::main_arena_free; free memory is committed already).
bool has_room(std::size_t bytes, std::size_t largest) {
  const std::size_t left = std::min(util::address_space_left(), commit_left());
  return left >= bytes || left + util::main_arena_free(largest) >= bytes;
}

}  // namespace

bool can_map(std::size_t bytes) {
  // The room is counted, not tried: a trial mapping takes what it measures from every other
  // thread while it stands, and the warm-up's (96 MiB, every thousand keys on each of its
  // threads) left a request's read under a limit of 100 MiB no room for its own check.
  return std::min(util::address_space_left(), commit_left()) >= bytes;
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
  if (!has_room(bytes + WRITE_MARGIN, MEMTABLE_BLOCK)) throw std::bad_alloc();
  checked_at = now;
  written_since = 0;
}

bool read_headroom() {
  if (util::reserve_short()) return false;
  thread_local std::chrono::steady_clock::time_point checked_at;
  const auto now = std::chrono::steady_clock::now();
  if (now - checked_at < RECHECK_INTERVAL) return true;
  fit_block_cache();
  if (!has_room(READ_MARGIN, READ_PIECE)) return false;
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
