#pragma once
// A thread's thread-local storage. The C runtime allocates a thread's block of a library's
// thread-local data at the thread's first use of it when the library was loaded with the
// module (the module itself, the C++ runtime with its exception state, RE2, RocksDB), and
// ends the process when that allocation fails. A thread that may run out of memory takes all
// of its blocks at its start instead, before any of its work can meet a failed allocation.
#include <cstddef>

namespace quarn::util {

// Allocates the calling thread's block of every loaded library's thread-local data that it
// has not yet (and, once for the process, has the C runtime load the unwinder it needs for an
// exception that passes through its own frames, which it too cannot fail without ending the
// process); false (nothing allocated) when memory is short for them, which the caller reports
// as an allocation failure without using thread-local data (and without a throw: the
// exception state is thread-local data). Cheap once a thread has its blocks.
[[nodiscard]] bool take_thread_storage() noexcept;

// Has take_thread_storage also run `take` on each thread, once malloc has given room for
// `bytes` more: for a library's thread-local objects whose destructors the C runtime registers,
// at each thread's first use of them, with an allocation it cannot fail without ending the
// process (RocksDB's per-thread contexts). Threads that took their storage before take it again
// at their next call. At most four; a fifth is not run.
void also_take_thread_storage(void (*take)(), std::size_t bytes) noexcept;

// take_thread_storage for a thread whose failure to take them shows later, at the first use
// of its thread-local data, as before.
void take_exception_state() noexcept;

}  // namespace quarn::util
