#pragma once
// Threads that start with their thread-local storage taken (exception_state.h): the thread
// takes it first, and the start returns once it has, so that nothing the thread does later
// meets the allocation of a library's thread-local block, which the C runtime cannot fail
// without ending the process.
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "util/exception_state.h"

namespace quarn::util {

// A thread started and perhaps still taking its thread-local storage (begin_thread): several
// are started before any is waited for, so that their starts overlap.
template <class Thread>
class PendingThread {
 public:
  enum : int { Pending, Taken, Short };

  PendingThread(Thread thread, std::shared_ptr<std::atomic<int>> state)
      : thread_(std::move(thread)), state_(std::move(state)) {}

  // Waits until the thread has its storage and returns it; std::bad_alloc, once it has
  // ended, when memory was short for that (its body not run, and destroyed on the calling
  // thread: its destructors may need what the thread lacked).
  Thread confirm() && {
    state_->wait(Pending, std::memory_order_acquire);
    if (state_->load(std::memory_order_acquire) == Short) {
      thread_.join();
      state_.reset();
      throw std::bad_alloc();
    }
    state_.reset();
    return std::move(thread_);
  }

 private:
  Thread thread_;
  std::shared_ptr<std::atomic<int>> state_;  // shares the body's ownership
};

// Starts a thread that runs `body` once it has its thread-local storage: a std::thread, or a
// Thread built the same way from a callable and joined the same way (StackThread). As for any
// thread, std::system_error when the system refuses it.
template <class Thread = std::thread, class Body>
PendingThread<Thread> begin_thread(Body body) {
  using Pending = PendingThread<Thread>;
  struct Start {
    explicit Start(Body&& work) : body(std::move(work)) {}
    std::atomic<int> state{Pending::Pending};
    Body body;
  };
  // Whoever drops the last reference destroys the body: the thread once it has run it, the
  // caller once it has joined a thread that could not.
  auto start = std::make_shared<Start>(std::move(body));
  std::shared_ptr<std::atomic<int>> state(start, &start->state);
  Thread thread([start]() mutable {
    const bool taken = take_thread_storage();
    start->state.store(taken ? Pending::Taken : Pending::Short, std::memory_order_release);
    start->state.notify_one();
    if (taken) start->body();
  });
  return Pending(std::move(thread), std::move(state));
}

// begin_thread, waited for: the thread, or std::bad_alloc when memory was short for its storage.
template <class Thread = std::thread, class Body>
Thread start_thread(Body body) {
  return begin_thread<Thread>(std::move(body)).confirm();
}

// Starts up to `count` more threads into `threads`, the thread `i` of them running `body(i)`,
// all begun before any is waited for, so that their starts overlap; fewer where the system
// refuses one (no more are asked for then) or memory is short for one's storage.
// std::bad_alloc, with none started, when `threads` cannot grow by `count`.
template <class Thread = std::thread, class Body>
void start_threads(std::vector<Thread>& threads, std::size_t count, Body body) {
  std::vector<PendingThread<Thread>> pending;
  threads.reserve(threads.size() + count);
  pending.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      pending.push_back(begin_thread<Thread>([body, i]() mutable { body(i); }));
    } catch (...) {  // the system refused the thread
      break;
    }
  }
  for (PendingThread<Thread>& thread : pending) {
    try {
      threads.push_back(std::move(thread).confirm());
    } catch (const std::bad_alloc&) {  // no memory for its thread-local storage
    }
  }
}

}  // namespace quarn::util
