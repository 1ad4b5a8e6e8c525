#pragma once
// Threads that start with their thread-local storage taken (exception_state.h): the thread
// takes it first, and the start returns once it has, so that nothing the thread does later
// meets the allocation of a library's thread-local block, which the C runtime cannot fail
// without ending the process.
#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "util/exception_state.h"

namespace quarn::util {

// A thread running `body` once it has its thread-local storage: a std::thread, or a Thread
// built the same way from a callable and joined the same way (StackThread). std::bad_alloc
// when memory was short for that storage (the thread has ended then, `body` not run, and
// `body` is destroyed on the calling thread: its destructors may need what the thread lacked)
// and, as for any thread, std::system_error when the system refuses the thread.
template <class Thread = std::thread, class Body>
Thread start_thread(Body body) {
  enum : int { Pending, Taken, Short };
  struct Start {
    explicit Start(Body&& work) : body(std::move(work)) {}
    std::atomic<int> state{Pending};
    Body body;
  };
  // Whoever drops the last reference destroys the body: the thread once it has run it, the
  // caller once it has joined a thread that could not.
  auto start = std::make_shared<Start>(std::move(body));
  Thread thread([start]() mutable {
    const bool taken = take_thread_storage();
    start->state.store(taken ? Taken : Short, std::memory_order_release);
    start->state.notify_one();
    if (taken) start->body();
  });
  start->state.wait(Pending, std::memory_order_acquire);
  if (start->state.load(std::memory_order_acquire) == Short) {
    thread.join();
    throw std::bad_alloc();
  }
  return thread;
}

}  // namespace quarn::util
