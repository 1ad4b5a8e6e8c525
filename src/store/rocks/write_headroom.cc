#include "store/rocks/write_headroom.h"

#include <sys/mman.h>

#include <chrono>
#include <new>

#include "store/rocks/layout.h"

namespace quarn::store::rocks {
namespace {

// A write is let through without a check while the writes since the last check are under
// RECHECK_BYTES, for RECHECK_INTERVAL after it: far less than WRITE_MARGIN either way.
constexpr std::size_t RECHECK_BYTES = std::size_t{1} << 20;
constexpr std::chrono::milliseconds RECHECK_INTERVAL{1};

}  // namespace

bool can_map(std::size_t bytes) {
  // A mapping is what an address-space limit (or strict overcommit) counts; it is never
  // touched, so the check costs no memory.
  void* probe = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, bytes);
  return true;
}

void ensure_write_headroom(std::size_t bytes) {
  // A small write soon after a check that passed is let through: the check (two system calls,
  // about 3 us) would otherwise cost a single-quad write a fifth of its time.
  thread_local std::chrono::steady_clock::time_point checked_at;
  thread_local std::size_t written_since = 0;
  auto now = std::chrono::steady_clock::now();
  written_since += bytes;
  if (written_since < RECHECK_BYTES && now - checked_at < RECHECK_INTERVAL) return;
  if (!can_map(bytes + WRITE_MARGIN)) throw std::bad_alloc();
  checked_at = now;
  written_since = 0;
}

bool read_headroom() {
  thread_local std::chrono::steady_clock::time_point checked_at;
  const auto now = std::chrono::steady_clock::now();
  if (now - checked_at < RECHECK_INTERVAL) return true;
  fit_block_cache();
  if (!can_map(READ_MARGIN)) return false;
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
