#pragma once
// A bounded channel between one sending and one receiving thread. A send waits while the
// channel is full and fails (handing the message back) once the receiver is gone; a receive
// waits for a message and reports the end once the sender is gone and the queue is empty.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarn::util {

template <typename T>
class Channel {
 public:
  static constexpr std::chrono::milliseconds SEND_SLICE{5};
  class Sender;
  class Receiver;
  // Both ends of a new channel holding at most `bound` messages.
  static std::pair<Sender, Receiver> make(std::size_t bound) {
    auto state = std::make_shared<State>();
    state->bound = bound;
    return {Sender(state), Receiver(state)};
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<T> queue;
    std::size_t bound = 1;
    bool sender_alive = true;
    bool receiver_alive = true;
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
      std::unique_lock lock(state_->mutex);
      state_->not_full.wait(lock, [&] {
        return !state_->receiver_alive || state_->queue.size() < state_->bound;
      });
      if (!state_->receiver_alive) return std::optional<T>(std::move(message));
      state_->queue.push_back(std::move(message));
      state_->not_empty.notify_one();
      return std::nullopt;
    }

    // As send, but while the channel is full asks keep_waiting() every SEND_SLICE (without the
    // channel's lock) and gives the message back once it answers false.
    template <class KeepWaiting>
    std::optional<T> send_while(T message, KeepWaiting keep_waiting) {
      std::unique_lock lock(state_->mutex);
      while (!state_->not_full.wait_for(lock, SEND_SLICE, [&] {
        return !state_->receiver_alive || state_->queue.size() < state_->bound;
      })) {
        lock.unlock();
        bool wait_on = keep_waiting();
        lock.lock();
        if (!wait_on) return std::optional<T>(std::move(message));
      }
      if (!state_->receiver_alive) return std::optional<T>(std::move(message));
      state_->queue.push_back(std::move(message));
      state_->not_empty.notify_one();
      return std::nullopt;
    }

    void close() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->sender_alive = false;
      }
      state_->not_empty.notify_all();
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
      std::unique_lock lock(state_->mutex);
      state_->not_empty.wait(lock,
                             [&] { return !state_->queue.empty() || !state_->sender_alive; });
      if (state_->queue.empty()) return std::nullopt;
      T message = std::move(state_->queue.front());
      state_->queue.pop_front();
      state_->not_full.notify_one();
      return message;
    }

    // As receive, waiting at most `timeout`: nothing at all when no message came and the
    // sender is still there after that time.
    std::optional<std::optional<T>> receive_for(std::chrono::milliseconds timeout) {
      std::unique_lock lock(state_->mutex);
      if (!state_->not_empty.wait_for(
              lock, timeout, [&] { return !state_->queue.empty() || !state_->sender_alive; })) {
        return std::nullopt;
      }
      if (state_->queue.empty()) return std::optional<T>();
      T message = std::move(state_->queue.front());
      state_->queue.pop_front();
      state_->not_full.notify_one();
      return std::optional<T>(std::move(message));
    }

    // Drops the waiting messages and makes every later send fail.
    void close() {
      if (!state_) return;
      std::deque<T> dropped;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->queue);
      }
      state_->not_full.notify_all();
      state_.reset();
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };
};

}  // namespace quarn::util
