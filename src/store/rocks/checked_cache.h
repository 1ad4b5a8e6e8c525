#pragma once
// The stores' block cache: RocksDB's LRU cache, behind a cache that refuses an entry where malloc
// refuses. The LRU cache (7.8) takes each entry's handle from malloc itself and uses it without a
// check, so where the system refused that allocation a read that brought a block in ended the
// process with SIGSEGV. Before each insert this cache asks malloc for a block the handle's size
// and gives it back; where malloc refuses, the insert fails as a full cache's would, and the read
// goes on with the block uncached (its own memory comes from operator new, which RocksDB's
// frames draw from the allocation reserve: util/allocation_reserve.h).
#include <cstddef>
#include <memory>

#include <rocksdb/cache.h>

namespace quarn::store::rocks {

// An LRU cache of `capacity` bytes behind the check.
std::shared_ptr<rocksdb::Cache> new_checked_cache(std::size_t capacity);

}  // namespace quarn::store::rocks
