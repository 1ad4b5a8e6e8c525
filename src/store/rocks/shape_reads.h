#pragma once
// ShapeReads: the reads of whole probe shapes, run on threads of their own. A shape is read
// whole once it was probed so often that holding its quads costs less than the probes to
// come; the read itself (tens of milliseconds for a predicate of a large store) only pays off
// over those later probes. Run on the thread of the request whose probe made it due, it would
// charge that one request many times its own answer; here the request goes on with its own
// seeks and the shape is answered from memory once it is held. Two threads read side by
// side, so that a shape is not held up long behind a larger one; they start with the reads
// that need them and live until `stop` or the destructor.
//
// A read must not outlive the process's runtime: the reads queued or running are counted as
// the process's side work (util/side_work.h), which its exit check treats as a request still
// running. A read throws nothing: what it fails to do is its own to record.
#include <cstddef>
#include <deque>
#include <functional>
#include <stop_token>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "util/stack_thread.h"

namespace quarn::store::rocks {

class ShapeReads {
 public:
  // A read; it returns early once the token asks it to stop.
  using Read = std::function<void(std::stop_token)>;
  // Reads run side by side at most.
  static constexpr std::size_t THREADS = 2;

  ShapeReads() = default;
  ShapeReads(const ShapeReads&) = delete;
  ShapeReads& operator=(const ShapeReads&) = delete;
  ~ShapeReads() { stop(); }

  // Queues a read; it starts once a thread is free (a busy one, when the system refuses
  // another). False, with nothing queued, when there is no thread at all and the system
  // refuses one, or no memory for the queue.
  [[nodiscard]] bool post(Read read) ABSL_LOCKS_EXCLUDED(mutex_);
  // Waits until every read queued so far has ended.
  void settle() const ABSL_LOCKS_EXCLUDED(mutex_);
  // Drops the reads not started, stops the running ones and waits for the threads to end.
  void stop() ABSL_LOCKS_EXCLUDED(mutex_);

 private:
  void run(std::stop_token stop) ABSL_LOCKS_EXCLUDED(mutex_);

  mutable absl::Mutex mutex_;
  std::deque<Read> queue_ ABSL_GUARDED_BY(mutex_);
  std::size_t idle_ ABSL_GUARDED_BY(mutex_) = 0;     // threads waiting for a read
  std::size_t running_ ABSL_GUARDED_BY(mutex_) = 0;  // reads taken from the queue, not ended
  bool stopping_ ABSL_GUARDED_BY(mutex_) = false;
  // Asks the threads started since the last stop; made with the first of them (its state is
  // allocated), so that stop, which the destructor runs, allocates nothing.
  std::stop_source stop_ ABSL_GUARDED_BY(mutex_){std::nostopstate};
  std::vector<util::StackThread> threads_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace quarn::store::rocks
