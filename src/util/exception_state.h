#pragma once
// A thread's exception state (what a throw records) is allocated on the thread's first use of
// it, when the C++ runtime was loaded with the module. A thread whose first throw finds memory
// exhausted (std::bad_alloc) is aborted by the loader instead; a thread that may throw on
// running out of memory takes its state at its start, while memory is there.
namespace quarn::util {

void take_exception_state() noexcept;

}  // namespace quarn::util
