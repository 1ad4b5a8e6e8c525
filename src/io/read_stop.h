#pragma once
// Calling off the reads of a thread. A read of a pipe, a FIFO or a socket may wait for input
// without end; such a read waits in slices of READ_WAIT_SLICE and gives up, with a read error,
// once the thread's reading has been called off (a load that was interrupted while its
// producer waited for more input).
#include <atomic>
#include <chrono>

namespace quarn::io {

inline constexpr std::chrono::milliseconds READ_WAIT_SLICE{20};

// Makes `stop` the flag that calls off the calling thread's reads for the guard's life.
class ReadStopScope {
 public:
  explicit ReadStopScope(const std::atomic<bool>* stop);
  ~ReadStopScope();
  ReadStopScope(const ReadStopScope&) = delete;
  ReadStopScope& operator=(const ReadStopScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// Whether the calling thread's reads have been called off.
bool reading_stopped();

}  // namespace quarn::io
