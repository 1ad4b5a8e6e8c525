#pragma once
// The CPUs the process may run on, and how many more threads it may start now. The system
// refuses a thread when the user's limit on processes (RLIMIT_NPROC) is reached or when the
// address space has no room for its stack (RLIMIT_AS); code that cannot take a refusal from a
// library's thread start (one that ends the process) asks here first and then starts fewer
// threads.
#include <cstddef>

namespace quarn::util {

// The CPUs this process may run on (its affinity mask: `taskset`, `os.sched_setaffinity`).
std::size_t usable_cpus();

// Starts up to `wanted` threads that wait until all are started, then ends them: the number
// that started. A count taken now may be off a moment later (another thread of the process
// or another process of the user may start or end threads meanwhile).
std::size_t spare_threads(std::size_t wanted);

// The address space the process may still map under its limit (RLIMIT_AS), SIZE_MAX without
// one. Each thread takes its stack from it and, at its first allocation, the reservation of a
// malloc arena (64 MiB): a thread that finds no room for that is ended by the C runtime.
std::size_t address_space_left();

// The stack a thread is given: RLIMIT_STACK, 8 MiB when unlimited.
std::size_t thread_stack_size();

// What one more thread may take of the address space: its stack and a malloc arena's
// reservation (64 MiB).
std::size_t thread_address_space();

// Whether the address space has room for `threads` more threads and `margin` bytes besides.
// Under a limit where malloc's arenas could not be shared (share_malloc_arenas), none: a thread
// may make an arena of its own, whose reservation (64 MiB) stays mapped after the thread ends,
// and a limit that had room for one request's threads would leave none for the next requests.
bool room_for_threads(std::size_t threads, std::size_t margin = 0);

// Under an address-space limit, has malloc give new threads a share of the arenas there are in
// place of one each, and answers whether it does. A thread whose arena's reservation is refused
// is left to map every allocation on its own (a page for each), which uses up the room at once
// and then fails where the C runtime or a library cannot take it (a thread's first use of
// thread-local data ends the process). Takes effect only while the process has made few arenas
// (malloc fixes its arena limit once it has made more than eight), so it is asked for at import,
// at each open and before threads start under a limit; the answer found under the first limit
// holds from then on. False without a limit.
bool share_malloc_arenas();

}  // namespace quarn::util
