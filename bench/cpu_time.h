#pragma once
// CPU time of the whole process (every thread, user and system), for benchmarks that report it
// beside wall time on a shared machine.
#include <ctime>

inline double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
