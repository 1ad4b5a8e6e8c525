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

}  // namespace quarn::util
