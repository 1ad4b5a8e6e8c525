/*
 * Wraps an LRU cache so that an insert first tests whether malloc can supply memory for the
 * entry's handle. If it can, the insert goes on to the wrapped cache; if not, it fails with a
 * memory limit status and the value is disposed of by the same ownership rule the cache follows.
 * Everything else is forwarded, so lookups, capacity and usage are those of the wrapped cache.
 */
#include "store/rocks/checked_cache.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/allocation_reserve.h"

namespace quarn::store::rocks {
namespace {

// What the LRU cache allocates for an entry's handle beside the key: its fields come to about 80
// bytes; more is asked, so that the check errs on the side of refusing.
constexpr std::size_t HANDLE_BYTES = 128;

// Whether malloc gives the handle of an entry with this key now.
bool handle_fits(const rocksdb::Slice& key) {
  // The key's length is added because the handle stores the key's bytes along with its fields: a
  // 16-byte key asks for 144 bytes.
  return util::malloc_gives(HANDLE_BYTES + key.size());
}

// The refusal of an insert, as the cache gives it when full with a strict limit: a caller that
// asked for a handle keeps the value; without one, the cache deletes it.
rocksdb::Status refused(const rocksdb::Slice& key, void* value, rocksdb::Cache::DeleterFn deleter,
                        rocksdb::Cache::Handle** handle) {
  // The handle is nulled so that the caller cannot mistake it for a cached entry. Without a handle
  // the caller has given the value up, so it would leak if the deleter were not run here; a null
  // deleter means there is nothing to run.
  if (handle) {
    *handle = nullptr;
  } else if (deleter) {
    deleter(key, value);
  }
  return rocksdb::Status::MemoryLimit("the system refused memory for a block cache entry");
}

// Handles given out are the wrapped cache's own, never wrapped themselves, which is why calls that
// take a handle can pass it on unchanged. A new override that creates entries must make the same
// check before forwarding.
class CheckedCache final : public rocksdb::Cache {
 public:
  explicit CheckedCache(std::shared_ptr<rocksdb::Cache> cache) : cache_(std::move(cache)) {}

  const char* Name() const override { return cache_->Name(); }

  rocksdb::Status Insert(const rocksdb::Slice& key, void* value, std::size_t charge,
                         DeleterFn deleter, Handle** handle, Priority priority) override {
    // The check comes before forwarding because ownership of the value is still undecided at this
    // point; once the wrapped cache has the call, it alone settles what happens to the value.
    if (!handle_fits(key)) return refused(key, value, deleter, handle);
    return cache_->Insert(key, value, charge, deleter, handle, priority);
  }

  rocksdb::Status Insert(const rocksdb::Slice& key, void* value, const CacheItemHelper* helper,
                         std::size_t charge, Handle** handle, Priority priority) override {
    // This overload finds its deleter in the helper, so the refusal passes del_cb. A null helper
    // skips the check and goes straight to the wrapped cache.
    if (helper && !handle_fits(key)) return refused(key, value, helper->del_cb, handle);
    return cache_->Insert(key, value, helper, charge, handle, priority);
  }

  Handle* Lookup(const rocksdb::Slice& key, rocksdb::Statistics* stats) override {
    return cache_->Lookup(key, stats);
  }
  Handle* Lookup(const rocksdb::Slice& key, const CacheItemHelper* helper,
                 const CreateCallback& create, Priority priority, bool wait,
                 rocksdb::Statistics* stats) override {
    return cache_->Lookup(key, helper, create, priority, wait, stats);
  }
  bool Ref(Handle* handle) override { return cache_->Ref(handle); }
  bool Release(Handle* handle, bool erase_if_last_ref) override {
    return cache_->Release(handle, erase_if_last_ref);
  }
  bool Release(Handle* handle, bool useful, bool erase_if_last_ref) override {
    return cache_->Release(handle, useful, erase_if_last_ref);
  }
  void* Value(Handle* handle) override { return cache_->Value(handle); }
  void Erase(const rocksdb::Slice& key) override { cache_->Erase(key); }
  uint64_t NewId() override { return cache_->NewId(); }
  // Limits are kept only in the wrapped cache. The malloc test neither reads them nor adds to the
  // usage, so a refusal can occur while the cache is far from full.
  void SetCapacity(std::size_t capacity) override { cache_->SetCapacity(capacity); }
  void SetStrictCapacityLimit(bool strict) override { cache_->SetStrictCapacityLimit(strict); }
  bool HasStrictCapacityLimit() const override { return cache_->HasStrictCapacityLimit(); }
  std::size_t GetCapacity() const override { return cache_->GetCapacity(); }
  std::size_t GetUsage() const override { return cache_->GetUsage(); }
  std::size_t GetOccupancyCount() const override { return cache_->GetOccupancyCount(); }
  std::size_t GetTableAddressCount() const override { return cache_->GetTableAddressCount(); }
  std::size_t GetUsage(Handle* handle) const override { return cache_->GetUsage(handle); }
  std::size_t GetPinnedUsage() const override { return cache_->GetPinnedUsage(); }
  std::size_t GetCharge(Handle* handle) const override { return cache_->GetCharge(handle); }
  DeleterFn GetDeleter(Handle* handle) const override { return cache_->GetDeleter(handle); }
  void DisownData() override { cache_->DisownData(); }
  void ApplyToAllEntries(
      const std::function<void(const rocksdb::Slice&, void*, std::size_t, DeleterFn)>& callback,
      const ApplyToAllEntriesOptions& opts) override {
    cache_->ApplyToAllEntries(callback, opts);
  }
  void EraseUnRefEntries() override { cache_->EraseUnRefEntries(); }
  std::string GetPrintableOptions() const override { return cache_->GetPrintableOptions(); }
  bool IsReady(Handle* handle) override { return cache_->IsReady(handle); }
  void Wait(Handle* handle) override { cache_->Wait(handle); }
  void WaitAll(std::vector<Handle*>& handles) override { cache_->WaitAll(handles); }

 private:
  // Shared ownership keeps the wrapped cache alive as long as this wrapper, whose every operation
  // relies on it being non-null.
  std::shared_ptr<rocksdb::Cache> cache_;
};

}  // namespace

std::shared_ptr<rocksdb::Cache> new_checked_cache(std::size_t capacity) {
  // NewLRUCache leaves the strict capacity limit off by default, so a full cache does not by
  // itself make inserts fail.
  return std::make_shared<CheckedCache>(rocksdb::NewLRUCache(capacity));
}

}  // namespace quarn::store::rocks
