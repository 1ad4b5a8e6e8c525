#pragma once
// Database: the handle through which a caller reaches one store. It shares one read-write lock
// that guards a slot holding the Storage object, or nothing once the store is closed, and a
// poison flag. Any number of readers or one writer hold the lock at a time (StoreLock: a thread
// never waits for a lock it holds itself, and a wait for it ends at the thread's cancel flag).
//
// An exception leaving a body that ran under the write lock first undoes what the store can
// undo of the request: an open commit scope is aborted and a running bulk load ended without
// its quads. An allocation failure (or a thread the system refused, std::system_error, which
// comes where an allocation may fail too) then leaves the store usable: every write of the stores is
// either undone that way or made whole or not at all (a memory store's insert outside a scope
// undoes itself, a persistent store's writes are atomic batches). The lock is poisoned, for
// good, when that undo fails too, or when any other exception (a broken internal invariant)
// leaves a body that may have stopped half-way through a write: no later call may trust the
// store. A body whose every write goes into a commit scope (an update, a validation) does not
// poison on any exception it raises: the scope is aborted on the way out and the store is as
// it was. A request, reading or writing, that ran out of memory then lets go of the store's
// caches (Storage::drop_caches), so that the room it took can go back to the system and the
// next request under an address-space limit finds it. Every call tests the poison flag first,
// then the slot, both under the lock, and returns its error as a value after releasing the
// lock. Closing releases the storage even when the lock is poisoned, so that the directory can
// be opened again. Nothing here touches a caller's runtime, so a binding can call it with its
// own interpreter lock released.
//
// In a process made by fork(), a store inherited from the parent that the child may not use
// (see ForkWatch) fails every call before its lock is touched, closes as a no-op and is never
// destroyed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>

#include "engine/database/fork_watch.h"
#include "engine/database/store_lock.h"
#include "engine/error/request_error.h"
#include "store/storage.h"

namespace quarn::engine {

// Message "this Store was left unusable by a write that failed part-way and could not be
// undone; close it and open it again".
RequestError store_poisoned_error();
// Message "this Store has been closed".
RequestError store_closed_error();
// A request of a thread that is inside a request on the same store already (a signal handler
// run inside it): a write or close, or any request inside a write. Message "this Store is busy
// with a request of this thread (...)", the parenthesis saying which.
RequestError store_busy_error(bool writing);

class Database {
 public:
  explicit Database(std::unique_ptr<store::Storage> storage,
                    ForkWatch::Kind kind = ForkWatch::Kind::Memory);
  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) = delete;
  ~Database();

  // A new, empty in-memory store.
  static Database open_memory();
  // The persistent store in the directory `path`, created when missing; Open with the store's
  // text when it cannot be opened (another process holds it, the files are not a store, ...).
  static std::expected<Database, RequestError> open_persistent(const std::filesystem::path& path);

  // Runs body(slot) under the read lock, where slot is the Storage object or null for a
  // closed store. body returns std::expected<T, RequestError>. A thread that holds the read
  // lock already (a signal handler run inside its query) reads under that hold; one that
  // holds the write lock is refused with store_busy_error.
  template <class Body>
  auto with_read_slot(Body&& body) const {
    using Result = std::invoke_result_t<Body, const store::Storage*>;
    ForkWatch::Request request(state_->fork);
    if (auto refused = state_->fork.refusal()) return Result(std::unexpected(std::move(*refused)));
    switch (state_->lock.held_here()) {
      case StoreLock::Held::Exclusive:
        return Result(std::unexpected(store_busy_error(false)));
      case StoreLock::Held::Shared:
        state_->lock.assert_shared_here();
        return read_under_lock(body);
      case StoreLock::Held::None:
        break;
    }
    if (!state_->lock.lock_shared()) return Result(std::unexpected(RequestError::interrupted()));
    StoreLock::SharedHold hold(state_->lock);
    return read_under_lock(body);
  }

  // Runs body(storage) under the read lock; a closed store fails with store_closed_error.
  template <class Body>
  auto with_read(Body&& body) const {
    return with_read_slot([&](const store::Storage* storage) {
      using Result = std::invoke_result_t<Body, const store::Storage&>;
      if (!storage) return Result(std::unexpected(store_closed_error()));
      return body(*storage);
    });
  }

  // Runs body(slot) under the write lock, with the slot itself (so that closing can empty
  // it). An exception leaving body is undone as far as the store can (undo_after_exception);
  // one other than an allocation failure then poisons the lock; both propagate.
  template <class Body>
  auto with_write_slot(Body&& body) {
    using Result = std::invoke_result_t<Body, std::unique_ptr<store::Storage>&>;
    ForkWatch::Request request(state_->fork);
    if (auto refused = state_->fork.refusal()) return Result(std::unexpected(std::move(*refused)));
    if (state_->lock.held_here() != StoreLock::Held::None) {
      return Result(std::unexpected(store_busy_error(true)));
    }
    if (!state_->lock.lock()) return Result(std::unexpected(RequestError::interrupted()));
    StoreLock::ExclusiveHold hold(state_->lock);
    if (state_->poisoned) return Result(std::unexpected(store_poisoned_error()));
    RequestEnd end{state_->slot};
    try {
      check_undo_room();
      if (auto failed = recover()) return Result(std::unexpected(std::move(*failed)));
      return body(state_->slot);
    } catch (const std::bad_alloc&) {
      if (state_->slot) {
        undo_after_exception(*state_->slot);
        state_->slot->drop_caches();
      }
      throw;
    } catch (const std::system_error&) {
      // A thread or another resource refused: raised where an allocation may fail too, and
      // undone as an allocation failure is.
      if (state_->slot) undo_after_exception(*state_->slot);
      throw;
    } catch (...) {
      // Still undone, so that no thread of the request outlives it (a bulk load's read the
      // request's cancel flag).
      if (state_->slot) undo_after_exception(*state_->slot);
      state_->poisoned = true;
      throw;
    }
  }

  // Runs body(storage) under the write lock; a closed store fails with store_closed_error.
  template <class Body>
  auto with_write(Body&& body) {
    return with_write_slot([&](std::unique_ptr<store::Storage>& slot) {
      using Result = std::invoke_result_t<Body, store::Storage&>;
      if (!slot) return Result(std::unexpected(store_closed_error()));
      return body(*slot);
    });
  }

  // Runs body(storage) under the write lock for a request that writes only inside a commit
  // scope it opens and aborts on failure. An exception leaving body aborts the scope if it is
  // still open (undo_after_exception) and propagates without poisoning the lock, unless the
  // abort itself fails.
  template <class Body>
  auto with_scoped_write(Body&& body) {
    using Result = std::invoke_result_t<Body, store::Storage&>;
    ForkWatch::Request request(state_->fork);
    if (auto refused = state_->fork.refusal()) return Result(std::unexpected(std::move(*refused)));
    if (state_->lock.held_here() != StoreLock::Held::None) {
      return Result(std::unexpected(store_busy_error(true)));
    }
    if (!state_->lock.lock()) return Result(std::unexpected(RequestError::interrupted()));
    StoreLock::ExclusiveHold hold(state_->lock);
    if (state_->poisoned) return Result(std::unexpected(store_poisoned_error()));
    if (!state_->slot) return Result(std::unexpected(store_closed_error()));
    store::Storage& storage = *state_->slot;
    RequestEnd end{state_->slot};
    try {
      check_undo_room();
      if (auto failed = recover()) return Result(std::unexpected(std::move(*failed)));
      return body(storage);
    } catch (const std::bad_alloc&) {
      undo_after_exception(storage);
      storage.drop_caches();
      throw;
    } catch (...) {
      undo_after_exception(storage);
      throw;
    }
  }

  // Takes the Storage object out of the slot, flushes it and destroys it whatever the flush
  // gave (a flush failure is the Storage error); closing a closed store succeeds. A poisoned
  // store is destroyed without the flush, which frees its directory, and the close succeeds
  // (every later call but close still fails with store_poisoned_error). In a child, closing a
  // store it inherited unusable does nothing.
  std::expected<void, RequestError> close();
  // Whether the store has been closed.
  std::expected<bool, RequestError> is_closed() const;
  // The number of quads.
  std::expected<std::uint64_t, RequestError> len() const;
  // The number of distinct terms in the dictionary.
  std::expected<std::uint64_t, RequestError> term_count() const;
  // The N-Triples form of each named graph (see named_graph_names).
  std::expected<std::vector<std::string>, RequestError> named_graphs() const;

 private:
  // Ends, with the write request it is made in, the background work of the request's writes
  // (Storage::end_request), so that no thread of the request outlives it.
  struct RequestEnd {
    std::unique_ptr<store::Storage>& slot;
    ~RequestEnd() {
      if (slot) slot->end_request();
    }
  };

  // The poison test and body(slot), under the read lock. A read that ran out of memory lets
  // go of the store's caches (Storage::drop_caches).
  template <class Body>
  auto read_under_lock(Body& body) const ABSL_SHARED_LOCKS_REQUIRED(state_->lock) {
    using Result = std::invoke_result_t<Body, const store::Storage*>;
    if (state_->poisoned) return Result(std::unexpected(store_poisoned_error()));
    const store::Storage* storage = state_->slot.get();
    try {
      return body(storage);
    } catch (const std::bad_alloc&) {
      if (storage) storage->drop_caches();
      throw;
    }
  }

  // Brings back the writes of a store that a failure stopped (Storage::recover), before a
  // write request (not the close: a store that stays stopped then fails its close, and the next
  // open recovers it); the error when it cannot. A store left unreadable poisons the
  // lock.
  std::optional<RequestError> recover() ABSL_EXCLUSIVE_LOCKS_REQUIRED(state_->lock);
  // std::bad_alloc when an undo drew on the allocation reserve and the system does not give
  // it back whole: a write starts only with the room to undo itself.
  static void check_undo_room();
  // Aborts a scope left open by an exception and ends a bulk load it cut short, allocations
  // that the system refuses served from the reserve; poisons the lock when that fails too.
  void undo_after_exception(store::Storage& storage) noexcept
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(state_->lock);

  struct State {
    State(std::unique_ptr<store::Storage> storage, ForkWatch::Kind kind)
        : fork(kind), slot(std::move(storage)) {}

    ForkWatch fork;
    StoreLock lock;
    bool poisoned ABSL_GUARDED_BY(lock) = false;  // set under the write lock only
    std::unique_ptr<store::Storage> slot ABSL_GUARDED_BY(lock);
  };
  // Boxed, so that the handle can move while the lock stays where the threads find it.
  std::unique_ptr<State> state_;
};

}  // namespace quarn::engine
