#pragma once
// A bounded channel between one sending and one receiving thread. A send waits while the
// channel is full and fails (handing the message back) once the receiver is gone; a receive
// waits for a message and reports the end once the sender is gone and the queue is empty.
//
// A direct sender (Sender::direct) has no channel: each message goes at once to a function on
// the sending thread, for a producer that runs on its consumer's thread.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

namespace quarn::util {

template <typename T>
class Channel {
 public:
  static constexpr std::chrono::milliseconds SEND_SLICE{5};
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
    // Takes the queue's messages when the receiver closes, so that they are freed outside the
    // lock without a new deque (whose making allocates, in a close that may run in a
    // destructor); only the receiver touches it, once it has closed.
    std::deque<T> dropped;
    bool sender_alive ABSL_GUARDED_BY(mutex) = true;
    bool receiver_alive ABSL_GUARDED_BY(mutex) = true;
  };

 public:
  class Sender {
   public:
    // Takes a message; false when the receiver is gone (the message is then left as it was).
    using Take = std::function<bool(T&)>;

    Sender() = default;
    // A sender that hands each message to `take` on the sending thread.
    static Sender direct(Take take) {
      Sender sender;
      sender.take_ = std::move(take);
      return sender;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      take_ = std::move(other.take_);
      return *this;
    }
    ~Sender() { close(); }

    // Nothing when the message was queued; the message itself when the receiver is gone.
    std::optional<T> send(T message) {
      if (take_) return take_(message) ? std::nullopt : std::optional<T>(std::move(message));
      absl::MutexLock lock(&state_->mutex);
      while (state_->receiver_alive && state_->queue.size() >= state_->bound) {
        state_->not_full.Wait(&state_->mutex);
      }
      if (!state_->receiver_alive) return std::optional<T>(std::move(message));
      state_->queue.push_back(std::move(message));
      state_->not_empty.Signal();
      return std::nullopt;
    }

    // As send, but while the channel is full asks keep_waiting() every SEND_SLICE (without the
    // channel's lock) and gives the message back once it answers false.
    template <class KeepWaiting>
    std::optional<T> send_while(T message, KeepWaiting keep_waiting) {
      if (take_) return send(std::move(message));
      State& state = *state_;
      state.mutex.Lock();
      while (state.receiver_alive && state.queue.size() >= state.bound) {
        bool timed_out = state.not_full.WaitWithTimeout(&state.mutex, absl::FromChrono(SEND_SLICE));
        if (!timed_out || !state.receiver_alive || state.queue.size() < state.bound) continue;
        state.mutex.Unlock();
        bool wait_on = keep_waiting();
        state.mutex.Lock();
        if (!wait_on) {
          state.mutex.Unlock();
          return std::optional<T>(std::move(message));
        }
      }
      if (!state.receiver_alive) {
        state.mutex.Unlock();
        return std::optional<T>(std::move(message));
      }
      state.queue.push_back(std::move(message));
      state.not_empty.Signal();
      state.mutex.Unlock();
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
    Take take_;  // set for a direct sender, which has no state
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

    // As receive, waiting at most `timeout`: nothing at all when no message came and the
    // sender is still there after that time.
    std::optional<std::optional<T>> receive_for(std::chrono::milliseconds timeout) {
      absl::MutexLock lock(&state_->mutex);
      absl::Time deadline = absl::Now() + absl::FromChrono(timeout);
      while (state_->queue.empty() && state_->sender_alive) {
        if (state_->not_empty.WaitWithDeadline(&state_->mutex, deadline)) break;
      }
      if (state_->queue.empty()) {
        if (state_->sender_alive) return std::nullopt;
        return std::optional<T>();
      }
      T message = std::move(state_->queue.front());
      state_->queue.pop_front();
      state_->not_full.Signal();
      return std::optional<T>(std::move(message));
    }

    // Drops the waiting messages and makes every later send fail.
    void close() {
      if (!state_) return;
      {
        absl::MutexLock lock(&state_->mutex);
        state_->receiver_alive = false;
        state_->dropped.swap(state_->queue);
      }
      state_->not_full.SignalAll();
      state_->dropped.clear();
      state_.reset();
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };
};

}  // namespace quarn::util
