#pragma once
// Numbered tasks of one request run side by side: the calling thread and up to `threads - 1`
// threads started for the call take the tasks in their order, and all are joined before the
// call returns. A request's outcome is then assembled from the tasks' own outputs in task
// order, so that it reads as if one thread had done them one after the other.
//
// Every thread, the calling one included, runs its tasks with a cancel flag of its own that
// follows the request's: the calling thread's runs the request's poll (on it alone: the Python
// module's looks for a pending signal) at each tick, and so does the calling thread while it
// waits for the others; a cancel reaches every task at its next tick. A flag that does not
// tick (tests count its reads) is read once, when the tasks are done. A task that fails makes
// the tasks after it pointless: they are not started, while those before it run to their end
// (the first failure in task order is the request's). Where the system refuses a thread (or
// the address space has no room for one: util::room_for_threads), the
// threads already started and the calling thread share the tasks; with none, the calling
// thread runs them all.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>

#include "util/cancel_flag.h"
#include "util/spare_threads.h"

namespace quarn::util {

struct TaskSlot {
  std::size_t worker;  // 0 for the calling thread, 1... for the threads started
  CancelFlag* cancel;  // the thread's own flag
};

// The threads worth running `items` of work on, of which each thread should have at least
// `per_thread` to pay for its start: at most `threads`, and one (the calling thread alone,
// no thread started) below two threads' worth. A small request then costs what it costs on
// one CPU, whatever the width of the machine.
inline std::size_t threads_worth(std::size_t items, std::size_t per_thread, std::size_t threads) {
  return std::clamp<std::size_t>(items / std::max<std::size_t>(per_thread, 1), 1,
                                 std::max<std::size_t>(threads, 1));
}

// Runs body(task, slot) for each task in [0, count) on at most `threads` threads, the calling
// one included, and returns when every task started has ended: false when the request was
// cancelled (its flag is set, or says so at the read after the tasks), whether or not every
// task ran. `body` answers false for a task that failed. An exception a task throws
// (std::bad_alloc) ends the call, once every thread is joined, with the first of them in task
// order. Each worker runs its tasks with its flag as the thread's current one
// (util::CurrentCancelFlag).
//
// With `work_per_thread`, the calling thread takes the tasks alone at first; after each of its
// tasks it starts a thread for each `work_per_thread` of CPU time that the tasks left should take
// at the pace of its own (a busy machine's pauses not counted), more as that estimate grows, up
// to `threads`. Work whose cost a count of items does not tell (a validation's focus nodes) so
// starts no thread where one CPU does it within twice that, and a thread only where it has that
// much to do.
bool run_parallel_tasks(std::size_t count, std::size_t threads, CancelFlag* cancel,
                        const std::function<bool(std::size_t task, TaskSlot slot)>& body,
                        std::chrono::steady_clock::duration work_per_thread = {});

}  // namespace quarn::util
