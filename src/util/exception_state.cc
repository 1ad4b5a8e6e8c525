#include "util/exception_state.h"

#include <execinfo.h>
#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "util/allocation_reserve.h"

// The C runtime's lookup of thread-local data, which allocates the calling thread's block of
// a library on its first call for it; the argument is the library's module id and an offset.
extern "C" void* __tls_get_addr(void* index);

namespace quarn::util {
namespace {

struct TlsIndex {
  unsigned long module;
  unsigned long offset;
};

constexpr std::size_t MAX_MODULES = 128;
// Beside the blocks: the thread's table of them, grown for the libraries loaded since the
// thread started, and malloc's own bookkeeping.
constexpr std::size_t TABLE_ROOM = 16 * MAX_MODULES + 4096;

// The libraries whose block the calling thread lacks, and what they take.
struct Missing {
  std::size_t count = 0;
  std::size_t bytes = 0;
  TlsIndex modules[MAX_MODULES];
};

int note_missing(dl_phdr_info* info, std::size_t, void* data) {
  auto& missing = *static_cast<Missing*>(data);
  // A block the calling thread has shows as its address.
  if (info->dlpi_tls_modid == 0 || info->dlpi_tls_data != nullptr) return 0;
  if (missing.count == MAX_MODULES) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_TLS) missing.bytes += header.p_memsz + header.p_align;
  }
  missing.modules[missing.count++] = {info->dlpi_tls_modid, 0};
  return 0;
}

// Set on a thread, to the generation of the takers it ran, once it has taken its blocks: a
// thread key needs no thread-local data of the module.
pthread_key_t taken_key;
const bool key_made = pthread_key_create(&taken_key, nullptr) == 0;

// The takers of also_take_thread_storage, and their generation: 1 before any, one more for each.
constexpr std::size_t MAX_TAKERS = 4;
std::atomic<void (*)()> takers[MAX_TAKERS];
std::atomic<std::size_t> taker_count{0};
std::atomic<std::size_t> taker_bytes{0};
std::atomic<std::uintptr_t> generation{1};

// Set once the C runtime holds the unwinder: it keeps it for the process's life.
std::atomic<bool> unwinder_loaded{false};

// Has the C runtime load the unwinder that it uses for an exception passing through its own
// frames (pthread_once, as a library's std::call_once runs it: RE2 makes a pattern's reverse
// program so). It loads it at the first such exception and ends the process ("libgcc_s.so.1
// must be installed for unwinding to work") when memory is short for that; a backtrace loads
// it too, and fails softly. False when it could not be loaded now.
bool load_runtime_unwinder() noexcept {
  if (unwinder_loaded.load(std::memory_order_acquire)) return true;
  void* frame;
  if (::backtrace(&frame, 1) < 1) return false;
  unwinder_loaded.store(true, std::memory_order_release);
  return true;
}

}  // namespace

bool take_thread_storage() noexcept {
  if (!load_runtime_unwinder()) return false;
  const std::uintptr_t current = generation.load(std::memory_order_acquire);
  if (key_made && reinterpret_cast<std::uintptr_t>(pthread_getspecific(taken_key)) == current) {
    return true;
  }
  Missing missing;
  dl_iterate_phdr(note_missing, &missing);
  // What the blocks and the takers take must be there now, so that none of them meets a failed
  // allocation (which the C runtime answers by ending the process).
  std::size_t room = taker_bytes.load(std::memory_order_acquire);
  if (missing.count > 0) room += missing.bytes + TABLE_ROOM;
  if (room > 0 && !malloc_gives(room)) return false;
  for (std::size_t i = 0; i < missing.count; ++i) __tls_get_addr(&missing.modules[i]);
  const std::size_t count = std::min(taker_count.load(std::memory_order_acquire), MAX_TAKERS);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto* take = takers[i].load(std::memory_order_acquire)) take();
  }
  if (key_made) (void)pthread_setspecific(taken_key, reinterpret_cast<void*>(current));
  return true;
}

void also_take_thread_storage(void (*take)(), std::size_t bytes) noexcept {
  const std::size_t at = taker_count.fetch_add(1, std::memory_order_acq_rel);
  if (at >= MAX_TAKERS) return;
  taker_bytes.fetch_add(bytes, std::memory_order_acq_rel);
  takers[at].store(take, std::memory_order_release);
  generation.fetch_add(1, std::memory_order_acq_rel);
}

void take_exception_state() noexcept { (void)take_thread_storage(); }

}  // namespace quarn::util
