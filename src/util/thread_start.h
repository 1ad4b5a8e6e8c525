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
// when memory was short for that storage (the thread has ended then, `body` not run) and, as
// for any thread, std::system_error when the system refuses the thread.
template <class Thread = std::thread, class Body>
Thread start_thread(Body body) {
  enum : int { Pending, Taken, Short };
  auto state = std::make_shared<std::atomic<int>>(Pending);
  Thread thread([state, body = std::move(body)]() mutable {
    bool taken = take_thread_storage();
    state->store(taken ? Taken : Short, std::memory_order_release);
    state->notify_one();
    if (taken) body();
  });
  state->wait(Pending, std::memory_order_acquire);
  if (state->load(std::memory_order_acquire) == Short) {
    thread.join();
    throw std::bad_alloc();
  }
  return thread;
}

}  // namespace quarn::util
