#include "engine/database/database.h"

#include <new>

#include "engine/database/named_graphs.h"
#include "store/memory/memory_storage.h"
#include "store/rocks/rocks_storage.h"
#include "util/allocation_reserve.h"

namespace quarn::engine {

RequestError store_poisoned_error() {
  return RequestError::message(
      "this Store was left unusable by a write that failed part-way and could not be undone; "
      "close it and open it again");
}

RequestError store_closed_error() { return RequestError::message("this Store has been closed"); }

RequestError store_busy_error(bool writing) {
  return RequestError::message(
      writing ? "this Store is busy with a request of this thread (a signal handler cannot write "
                "to or close the store whose request it interrupted)"
              : "this Store is busy with a request of this thread (a signal handler cannot read "
                "the store whose update, load or validation it interrupted)");
}

Database::Database(std::unique_ptr<store::Storage> storage, ForkWatch::Kind kind)
    : state_(std::make_unique<State>(std::move(storage), kind)) {
  util::fill_reserve();  // what the undo of a write cut short draws on
}

Database::~Database() {
  // What the child inherited unusable belongs to the parent (its threads, its directory) or
  // may be torn: destroying it would join threads the child does not have, flush the parent's
  // files or free a half-made structure.
  if (state_ && state_->fork.inherited()) (void)state_.release();
}

Database Database::open_memory() { return Database(store::MemoryStorage::create()); }

std::expected<Database, RequestError> Database::open_persistent(
    const std::filesystem::path& path) {
  auto opened = store::open_rocks_storage(path);
  if (!opened) {
    return std::unexpected(
        RequestError::open(std::move(opened.error().message), opened.error().error_number));
  }
  return Database(std::move(*opened), ForkWatch::Kind::Persistent);
}

std::expected<void, RequestError> Database::close() {
  if (state_->fork.inherited()) return {};
  ForkWatch::Request request(state_->fork);
  if (state_->lock.held_here() != StoreLock::Held::None) {
    return std::unexpected(store_busy_error(true));
  }
  if (!state_->lock.lock()) return std::unexpected(RequestError::interrupted());
  StoreLock::ExclusiveHold hold(state_->lock);
  std::unique_ptr<store::Storage> storage = std::move(state_->slot);
  if (state_->poisoned) {
    // A write may have been torn: nothing is flushed, but the directory is let go, and the
    // close succeeds (what the caller can do about the store is done).
    storage.reset();
    return {};
  }
  if (!storage) return {};
  store::StorageResult<void> flushed;
  try {
    flushed = storage->flush();
  } catch (...) {
    state_->poisoned = true;
    throw;
  }
  storage.reset();
  if (!flushed) return std::unexpected(RequestError::storage(flushed.error()));
  return {};
}

std::optional<RequestError> Database::recover() {
  if (!state_->slot) return std::nullopt;
  auto recovered = state_->slot->recover();
  if (recovered) return std::nullopt;
  if (!state_->slot->readable()) state_->poisoned = true;
  return RequestError::storage(std::move(recovered).error());
}

void Database::check_undo_room() {
  if (util::reserve_short()) throw std::bad_alloc();
}

void Database::undo_after_exception(store::Storage& storage) noexcept {
  // The undo runs where memory has just run out: what it allocates may come from the reserve,
  // which the next write finds short and fills first (or refuses, when it cannot).
  util::ReserveDraw draw;
  try {
    if (storage.scope_open()) storage.abort_scope();
    storage.abort_bulk();
  } catch (...) {
    state_->poisoned = true;
  }
}

std::expected<bool, RequestError> Database::is_closed() const {
  return with_read_slot([](const store::Storage* storage) -> std::expected<bool, RequestError> {
    return storage == nullptr;
  });
}

std::expected<std::uint64_t, RequestError> Database::len() const {
  return with_read(
      [](const store::Storage& storage) -> std::expected<std::uint64_t, RequestError> {
        return storage.len();
      });
}

std::expected<std::uint64_t, RequestError> Database::term_count() const {
  return with_read(
      [](const store::Storage& storage) -> std::expected<std::uint64_t, RequestError> {
        return storage.term_count();
      });
}

std::expected<std::vector<std::string>, RequestError> Database::named_graphs() const {
  return with_read(named_graph_names);
}

}  // namespace quarn::engine
