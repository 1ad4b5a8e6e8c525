#include "engine/database/database.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <chrono>
#include <thread>

#include "../forwarding_storage.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"
#include "util/cancel_flag.h"
#include "util/error.h"

namespace quarn::engine {
namespace {

using Result = std::expected<bool, RequestError>;

constexpr const char* POISONED =
    "this Store was left unusable by a write that failed part-way and could not be undone; "
    "close it and open it again";

class Shared : public ::testing::Test {
 protected:
  Database shared = Database::open_memory();
};

std::string message_of(const Result& result) { return result ? "" : result.error().to_string(); }

Result read_ok(Database& shared) {
  return shared.with_read([](const store::Storage&) -> Result { return true; });
}

Result write_ok(Database& shared) {
  return shared.with_write([](store::Storage&) -> Result { return true; });
}

// A broken invariant under the write lock ends the call with its exception and poisons the
// lock for every later call, readers and writers alike, also for closing.
TEST_F(Shared, InvariantFailureUnderTheWriteLockPoisons) {
  EXPECT_THROW((void)shared.with_write([](store::Storage&) -> Result {
    util::invariant_failure("index out of step");
  }),
               util::InvariantFailure);

  EXPECT_EQ(message_of(read_ok(shared)), POISONED);
  EXPECT_EQ(message_of(write_ok(shared)), POISONED);
  auto slot_seen = shared.with_write_slot([](std::unique_ptr<store::Storage>& slot) -> Result {
    slot.reset();
    return true;
  });
  EXPECT_EQ(message_of(slot_seen), POISONED);
}

// A request that writes only inside a commit scope leaves the store as it was when an
// exception (an allocation failure) ends it: the scope is aborted and the lock stays usable.
TEST_F(Shared, AnExceptionInAScopedWriteAbortsTheScopeWithoutPoisoning) {
  rdf::Quad quad{rdf::Term::iri("http://example.org/s"), rdf::Term::iri("http://example.org/p"),
                 rdf::Term::iri("http://example.org/o"), std::nullopt};
  EXPECT_THROW((void)shared.with_scoped_write([&](store::Storage& storage) -> Result {
    EXPECT_TRUE(storage.begin_scope());
    EXPECT_TRUE(store::insert_quad(storage, quad));
    throw std::bad_alloc();
  }),
               std::bad_alloc);
  auto after = shared.with_read([](const store::Storage& storage) -> Result {
    return storage.len() == 0 && !storage.scope_open();
  });
  EXPECT_TRUE(after.value_or(false));
  EXPECT_TRUE(write_ok(shared).value_or(false));
  EXPECT_TRUE(shared.close());
}

// An allocation failure under the write lock is undone as far as the store can (here the scope
// the body opened is aborted) and leaves the lock usable.
TEST_F(Shared, AnAllocationFailureUnderTheWriteLockIsUndoneWithoutPoisoning) {
  rdf::Quad quad{rdf::Term::iri("http://example.org/s"), rdf::Term::iri("http://example.org/p"),
                 rdf::Term::iri("http://example.org/o"), std::nullopt};
  EXPECT_TRUE(shared.with_write([&](store::Storage& storage) -> Result {
    return store::insert_quad(storage, quad).value_or(false);
  }).value_or(false));
  EXPECT_THROW((void)shared.with_write([&](store::Storage& storage) -> Result {
    EXPECT_TRUE(storage.begin_scope());
    EXPECT_TRUE(storage.remove(*store::encode_quad(storage, quad)));
    throw std::bad_alloc();
  }),
               std::bad_alloc);
  auto after = shared.with_read([](const store::Storage& storage) -> Result {
    return storage.len() == 1 && !storage.scope_open();
  });
  EXPECT_TRUE(after.value_or(false));
  EXPECT_TRUE(write_ok(shared).value_or(false));
}

// A memory store that counts the times it is asked to let go of its caches.
class CountsDrops final : public quarn::testing::ForwardingStorage {
 public:
  explicit CountsDrops(std::unique_ptr<store::Storage> inner, std::atomic<int>& drops)
      : ForwardingStorage(*inner), owned_(std::move(inner)), drops_(drops) {}
  void drop_caches() const noexcept override { drops_.fetch_add(1); }

 private:
  std::unique_ptr<store::Storage> owned_;
  std::atomic<int>& drops_;
};

// A request of any kind that ran out of memory lets go of the store's caches once its own
// memory is freed, so that the room it took goes to the next request; other failures keep them.
TEST(DatabaseCaches, ARequestThatRanOutOfMemoryLetsGoOfThem) {
  std::atomic<int> drops{0};
  Database shared(std::make_unique<CountsDrops>(store::MemoryStorage::create(), drops));
  auto out_of_memory = [](auto&&) -> Result { throw std::bad_alloc(); };
  EXPECT_THROW((void)shared.with_read(out_of_memory), std::bad_alloc);
  EXPECT_EQ(drops.load(), 1);
  EXPECT_THROW((void)shared.with_write(out_of_memory), std::bad_alloc);
  EXPECT_EQ(drops.load(), 2);
  EXPECT_THROW((void)shared.with_scoped_write(out_of_memory), std::bad_alloc);
  EXPECT_EQ(drops.load(), 3);
  EXPECT_THROW((void)shared.with_scoped_write([](store::Storage&) -> Result {
    throw std::runtime_error("not memory");
  }),
               std::runtime_error);
  EXPECT_EQ(drops.load(), 3);
  EXPECT_TRUE(read_ok(shared).value_or(false));
  EXPECT_TRUE(write_ok(shared).value_or(false));
}

// Closing a poisoned store succeeds and lets the storage go, unflushed: its directory can be
// opened again; a second close succeeds too.
TEST(DatabaseClose, APoisonedPersistentStoreReleasesItsDirectory) {
  auto dir = std::filesystem::temp_directory_path() /
             ("quarn-poisoned-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    auto opened = Database::open_persistent(dir);
    ASSERT_TRUE(opened);
    auto again = Database::open_persistent(dir);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(),
              "opening the store at " + dir.string() +
                  ": the store is already open: another Store of this process holds it; close "
                  "that one first");
    EXPECT_THROW((void)opened->with_write([](store::Storage&) -> Result {
      util::invariant_failure("index out of step");
    }),
                 util::InvariantFailure);
    EXPECT_EQ(message_of(write_ok(*opened)), POISONED);
    EXPECT_TRUE(opened->close());
    EXPECT_TRUE(opened->close());
    EXPECT_EQ(message_of(write_ok(*opened)), POISONED);
    EXPECT_TRUE(Database::open_persistent(dir));
  }
  std::filesystem::remove_all(dir);
}

TEST_F(Shared, FailureUnderTheReadLockDoesNotPoison) {
  EXPECT_THROW((void)shared.with_read([](const store::Storage&) -> Result {
    util::invariant_failure("decode out of step");
  }),
               util::InvariantFailure);
  EXPECT_TRUE(read_ok(shared).value_or(false));
  EXPECT_TRUE(write_ok(shared).value_or(false));
}

TEST_F(Shared, ClosedSlotFailsOnlyTheCallsThatNeedAStore) {
  ASSERT_TRUE(shared.with_write_slot([](std::unique_ptr<store::Storage>& slot) -> Result {
    slot.reset();
    return true;
  }));
  EXPECT_EQ(message_of(read_ok(shared)), "this Store has been closed");
  EXPECT_EQ(message_of(write_ok(shared)), "this Store has been closed");
  auto empty = shared.with_read_slot(
      [](const store::Storage* storage) -> Result { return storage == nullptr; });
  EXPECT_TRUE(empty.value_or(false));
}

// Readers share the lock; a writer waits until the last reader has left.
TEST_F(Shared, WriterWaitsForReaders) {
  std::atomic<int> readers_in{0};
  std::atomic<bool> release{false};
  std::atomic<bool> wrote{false};
  auto reader = [&] {
    (void)shared.with_read([&](const store::Storage&) -> Result {
      ++readers_in;
      while (!release) std::this_thread::yield();
      EXPECT_FALSE(wrote.load());
      return true;
    });
  };
  std::thread first(reader);
  std::thread second(reader);
  while (readers_in < 2) std::this_thread::yield();  // both inside at once
  std::thread writer([&] {
    (void)shared.with_write([&](store::Storage&) -> Result {
      wrote = true;
      return true;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(wrote.load());
  release = true;
  first.join();
  second.join();
  writer.join();
  EXPECT_TRUE(wrote.load());
}

// Another thread inside a read of the store from construction until let_go().
class ReaderInside {
 public:
  explicit ReaderInside(Database& shared)
      : thread_([this, &shared] {
          (void)shared.with_read([&](const store::Storage&) -> Result {
            inside_ = true;
            while (!let_go_) std::this_thread::yield();
            return true;
          });
        }) {
    while (!inside_) std::this_thread::yield();
  }
  ~ReaderInside() {
    let_go();
    thread_.join();
  }
  void let_go() { let_go_ = true; }
  bool let_go_yet() const { return let_go_; }

 private:
  std::atomic<bool> inside_{false};
  std::atomic<bool> let_go_{false};
  std::thread thread_;
};

// A request of a thread that is inside a request on the same store (a signal handler run inside
// it): a read inside a read runs under the outer hold, anything else is refused at once, and
// the outer request goes on.
TEST_F(Shared, ARequestInsideARequestOfTheSameThreadReadsOrIsRefused) {
  const std::string writing =
      "this Store is busy with a request of this thread (a signal handler cannot write to or "
      "close the store whose request it interrupted)";
  const std::string reading =
      "this Store is busy with a request of this thread (a signal handler cannot read the "
      "store whose update, load or validation it interrupted)";
  auto inner = [&](const char* kind) -> Result {
    std::string name = kind;
    if (name == "read") return read_ok(shared);
    if (name == "write") return write_ok(shared);
    if (name == "scoped") {
      return shared.with_scoped_write([](store::Storage&) -> Result { return true; });
    }
    auto closed = shared.close();
    if (!closed) return std::unexpected(closed.error());
    return true;
  };
  struct Case {
    bool outer_writes;
    const char* inner;
    std::string expected;  // empty: the inner request ran
  };
  for (const Case& c : {Case{false, "read", ""}, Case{false, "write", writing},
                        Case{false, "scoped", writing}, Case{false, "close", writing},
                        Case{true, "read", reading}, Case{true, "write", writing},
                        Case{true, "scoped", writing}, Case{true, "close", writing}}) {
    SCOPED_TRACE(std::string(c.outer_writes ? "write" : "read") + " then " + c.inner);
    std::string got;
    auto body = [&] {
      got = message_of(inner(c.inner));
      return true;
    };
    Result outer = c.outer_writes
                       ? shared.with_write([&](store::Storage&) -> Result { return body(); })
                       : shared.with_read([&](const store::Storage&) -> Result { return body(); });
    EXPECT_TRUE(outer.value_or(false));
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_TRUE(write_ok(shared).value_or(false));
}

// A writer waiting holds back new readers, but not a read inside a read its own thread holds,
// nor one made while its own thread waits to write: either would wait for itself.
TEST_F(Shared, AReadInsideItsThreadsRequestIsNotHeldBackByAWaitingWriter) {
  std::atomic<bool> wrote{false};
  std::thread writer;
  EXPECT_TRUE(shared.with_read([&](const store::Storage&) -> Result {
    writer = std::thread([&] { wrote = write_ok(shared).value_or(false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the writer waits by now
    EXPECT_TRUE(read_ok(shared).value_or(false));
    return true;
  }).value_or(false));
  writer.join();
  EXPECT_TRUE(wrote.load());

  ReaderInside reader(shared);
  bool read_while_waiting = false;
  util::CancelFlag flag(
      [&] {
        if (!reader.let_go_yet()) {
          read_while_waiting = read_ok(shared).value_or(false);
          reader.let_go();
        }
        return false;
      },
      std::chrono::milliseconds(1));
  util::CurrentCancelFlag current(&flag);
  EXPECT_TRUE(write_ok(shared).value_or(false));
  EXPECT_TRUE(read_while_waiting);
}

// A thread with a cancel flag stops waiting for the lock once the flag says so, and leaves no
// trace: later readers are not held back by the writer that gave up.
TEST_F(Shared, ACancelFlagEndsTheWaitForTheLock) {
  {
    ReaderInside reader(shared);
    int polls = 0;
    util::CancelFlag flag([&] { return ++polls == 3; }, std::chrono::milliseconds(1));
    util::CurrentCancelFlag current(&flag);
    EXPECT_EQ(message_of(write_ok(shared)), RequestError::interrupted().to_string());
    EXPECT_EQ(polls, 3);
    std::thread late_reader([&] { EXPECT_TRUE(read_ok(shared).value_or(false)); });
    late_reader.join();
  }
  EXPECT_TRUE(write_ok(shared).value_or(false));
}

}  // namespace
}  // namespace quarn::engine
