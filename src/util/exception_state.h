#pragma once
// A thread's thread-local storage. The C runtime allocates a thread's block of a library's
// thread-local data at the thread's first use of it when the library was loaded with the
// module (the module itself, the C++ runtime with its exception state, RE2, RocksDB), and
// ends the process when that allocation fails. A thread that may run out of memory takes all
// of its blocks at its start instead, before any of its work can meet a failed allocation.
namespace quarn::util {

// Allocates the calling thread's block of every loaded library's thread-local data that it
// has not yet (and, once for the process, has the C runtime load the unwinder it needs for an
// exception that passes through its own frames, which it too cannot fail without ending the
// process); false (nothing allocated) when memory is short for them, which the caller reports
// as an allocation failure without using thread-local data (and without a throw: the
// exception state is thread-local data). Cheap once a thread has its blocks.
[[nodiscard]] bool take_thread_storage() noexcept;

// take_thread_storage for a thread whose failure to take them shows later, at the first use
// of its thread-local data, as before.
void take_exception_state() noexcept;

}  // namespace quarn::util
