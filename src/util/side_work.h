#pragma once
// Side work: what the process runs on threads of its own outside any request (a persistent
// store's reads of whole probe shapes, the warming of its block cache after an open, the
// release of a bulk load's state after it), counted from when it is queued until it has ended.
// The process's exit check treats it as a request still running: such work must not outlive
// the runtime objects it uses.
namespace quarn::util {

void side_work_queued(long count = 1) noexcept;
void side_work_ended(long count = 1) noexcept;
// Side work queued or running in this process (none in a child made by fork(), which has none
// of its parent's other threads).
long side_work_pending() noexcept;

}  // namespace quarn::util
