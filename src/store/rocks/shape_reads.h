#pragma once
// ShapeReads: the reads of whole probe shapes, run on a thread of their own, one after the
// other. A shape is read whole once it was probed so often that holding its quads costs less
// than the probes to come; the read itself (tens of milliseconds for a predicate of a large
// store) only pays off over those later probes. Run on the thread of the request whose probe
// made it worth reading, it would charge that one request many times its own answer; here the
// request goes on with its own seeks and the shape is answered from memory once it is held.
// The thread starts with the first read and lives until `stop` or the destructor.
#include <deque>
#include <functional>
#include <stop_token>
#include <thread>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

namespace quarn::store::rocks {

class ShapeReads {
 public:
  // A read; it returns early once the token asks it to stop.
  using Read = std::function<void(std::stop_token)>;

  ShapeReads() = default;
  ShapeReads(const ShapeReads&) = delete;
  ShapeReads& operator=(const ShapeReads&) = delete;
  ~ShapeReads() { stop(); }

  // Queues a read behind the others.
  void post(Read read) ABSL_LOCKS_EXCLUDED(mutex_);
  // Waits until every read queued so far has ended.
  void settle() const ABSL_LOCKS_EXCLUDED(mutex_);
  // Drops the reads not started, stops the running one and waits for the thread to end.
  void stop() ABSL_LOCKS_EXCLUDED(mutex_);

 private:
  void run(std::stop_token stop) ABSL_LOCKS_EXCLUDED(mutex_);

  mutable absl::Mutex mutex_;
  std::deque<Read> queue_ ABSL_GUARDED_BY(mutex_);
  bool running_ ABSL_GUARDED_BY(mutex_) = false;  // a read taken from the queue has not ended
  bool stopping_ ABSL_GUARDED_BY(mutex_) = false;
  std::jthread thread_;  // started by `post` under the lock, joined by `stop`
};

}  // namespace quarn::store::rocks
