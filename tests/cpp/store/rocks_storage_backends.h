#pragma once
// Both Storage implementations for the tests that state the contract of every store: a test
// suite derived from StorageBackendTest runs once on a fresh MemoryStorage and once on a
// RocksStorage in a temporary directory that lives as long as the test.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rocks_test_support.h"
#include "store/memory/memory_storage.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::store {

class StorageBackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  // A new, empty store of the backend under test.
  std::unique_ptr<Storage> make_storage() {
    if (GetParam() == "memory") return MemoryStorage::create();
    dirs_.push_back(std::make_unique<TempDir>());
    auto storage = RocksStorage::open(dirs_.back()->path());
    if (!storage) {
      ADD_FAILURE() << storage.error().debug();
      return MemoryStorage::create();
    }
    return std::move(*storage);
  }

 private:
  std::vector<std::unique_ptr<TempDir>> dirs_;
};

}  // namespace quarn::store

// Runs every TEST_P of `suite` (a subclass of StorageBackendTest) on both backends.
#define INSTANTIATE_STORAGE_BACKENDS(suite)                                                \
  INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values("memory", "rocks"),          \
                           [](const ::testing::TestParamInfo<std::string>& info) {         \
                             return info.param;                                            \
                           })
