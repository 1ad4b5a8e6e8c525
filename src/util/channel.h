#pragma once
// A bounded channel between one sending and one receiving thread. A send waits while the
// channel is full and fails (handing the message back) once the receiver is gone; a receive
// waits for a message and reports the end once the sender is gone and the queue is empty.
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

namespace quarn::util {

template <typename T>
class Channel {
 public:
  class Sender;
  class Receiver;
  // Both ends of a new channel holding at most `bound` messages.
  static std::pair<Sender, Receiver> make(std::size_t bound) {
    auto state = std::make_shared<State>(bound);
    return {Sender(state), Receiver(state)};
  }

 private:
  struct State {
    explicit State(std::size_t bound) : bound(bound) {}

    const std::size_t bound;
    absl::Mutex mutex;
    absl::CondVar not_full;
    absl::CondVar not_empty;
    std::deque<T> queue ABSL_GUARDED_BY(mutex);
    bool sender_alive ABSL_GUARDED_BY(mutex) = true;
    bool receiver_alive ABSL_GUARDED_BY(mutex) = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Sender() { close(); }

    // Nothing when the message was queued; the message itself when the receiver is gone.
    std::optional<T> send(T message) {
      absl::MutexLock lock(&state_->mutex);
      while (state_->receiver_alive && state_->queue.size() >= state_->bound) {
        state_->not_full.Wait(&state_->mutex);
      }
      if (!state_->receiver_alive) return std::optional<T>(std::move(message));
      state_->queue.push_back(std::move(message));
      state_->not_empty.Signal();
      return std::nullopt;
    }

    void close() {
      if (!state_) return;
      {
        absl::MutexLock lock(&state_->mutex);
        state_->sender_alive = false;
      }
      state_->not_empty.SignalAll();
      state_.reset();
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Receiver() { close(); }

    // The next message, or nothing once the sender is gone and every message was taken.
    std::optional<T> receive() {
      absl::MutexLock lock(&state_->mutex);
      while (state_->queue.empty() && state_->sender_alive) state_->not_empty.Wait(&state_->mutex);
      if (state_->queue.empty()) return std::nullopt;
      T message = std::move(state_->queue.front());
      state_->queue.pop_front();
      state_->not_full.Signal();
      return message;
    }

    // Drops the waiting messages and makes every later send fail.
    void close() {
      if (!state_) return;
      std::deque<T> dropped;
      {
        absl::MutexLock lock(&state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->queue);
      }
      state_->not_full.SignalAll();
      state_.reset();
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };
};

}  // namespace quarn::util
