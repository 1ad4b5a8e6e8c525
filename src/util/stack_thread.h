#pragma once
// A thread that, where the address space is limited, runs on a stack the process maps for it
// and unmaps when it is joined. The C runtime keeps the stacks of ended threads it mapped itself
// (up to 40 MiB) for the threads to come, so under an address-space limit each request that
// started a thread left its stack's room taken after it ended, and the room checks of the next
// requests found too little (a load that ran out of memory left every small query after it
// refusing). A request's threads use this instead: the room is back once the request has joined
// them. Without a limit, the thread takes a stack from the runtime, as a std::thread does.
#include <pthread.h>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quarn::util {

class StackThread {
 public:
  StackThread() = default;
  // Starts `body` on a new thread. Throws std::system_error when the system refuses the stack
  // or the thread, std::bad_alloc when the body cannot be moved to the heap.
  template <class Body>
    requires(!std::same_as<std::remove_cvref_t<Body>, StackThread>)
  explicit StackThread(Body&& body)
      : StackThread(std::make_unique<std::move_only_function<void()>>(std::forward<Body>(body))) {}
  StackThread(StackThread&& other) noexcept { swap(other); }
  StackThread& operator=(StackThread&& other) noexcept {
    StackThread gone(std::move(other));
    swap(gone);
    return *this;
  }
  // Joins the thread if it still runs.
  ~StackThread();

  bool joinable() const { return running_; }
  // Waits for the thread to end and unmaps its stack if it mapped one.
  void join();

 private:
  explicit StackThread(std::unique_ptr<std::move_only_function<void()>> body);
  void swap(StackThread& other) noexcept {
    std::swap(thread_, other.thread_);
    std::swap(running_, other.running_);
    std::swap(stack_, other.stack_);
    std::swap(mapped_, other.mapped_);
  }

  pthread_t thread_{};
  bool running_ = false;   // until joined
  void* stack_ = nullptr;  // the mapping, its guard page first; null without one
  std::size_t mapped_ = 0;
};

}  // namespace quarn::util
