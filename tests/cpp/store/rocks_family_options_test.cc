#include <cerrno>
#include <cstddef>
#include <string_view>

#include <gtest/gtest.h>
#include <rocksdb/options.h>

#include "store/rocks/layout.h"

// The sanitizer has an allocator of its own, which the blocks of this one would not match.
#if !defined(__SANITIZE_ADDRESS__)

extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

namespace {
thread_local bool counting = false;
thread_local int aligned_blocks = 0;
}  // namespace

// Counts the aligned blocks the calling thread takes while `counting`: RocksDB takes the shards
// of an LRU cache so, and uses a refused one unchecked.
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (counting) ++aligned_blocks;
  void* block = __libc_memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}

namespace quarn::store::rocks {
namespace {

int aligned_blocks_taken_by(auto make) {
  aligned_blocks = 0;
  counting = true;
  make();
  counting = false;
  return aligned_blocks;
}

// Every family's options are made without a block cache of their own: RocksDB's default set
// makes one (8 MiB, its shards from malloc), and a bulk load makes options for its table files
// on its own threads, where malloc may refuse. Only the first set of the process, made at the
// first open, pays for it.
TEST(FamilyOptions, AreMadeWithoutACacheOfTheirOwn) {
  EXPECT_GT(aligned_blocks_taken_by([] { (void)rocksdb::ColumnFamilyOptions(); }), 0);
  (void)family_options(DEFAULT_FAMILY);  // the process's first set
  for (std::string_view family : COLUMN_FAMILIES) {
    EXPECT_EQ(aligned_blocks_taken_by([&] { (void)family_options(family); }), 0) << family;
  }
  EXPECT_EQ(aligned_blocks_taken_by([] { (void)family_options(DEFAULT_FAMILY); }), 0);
  EXPECT_EQ(aligned_blocks_taken_by([] { (void)index_cf_options(8); }), 0);
}

}  // namespace
}  // namespace quarn::store::rocks

#endif
