#pragma once
// A Storage that forwards to a MemoryStorage and fails the n-th insert (counted from 1) with
// an i/o error, for the paths that must stop cleanly on a storage failure.
#include <memory>

#include "../forwarding_storage.h"
#include "store/memory/memory_storage.h"
#include "store/storage.h"

namespace quarn::engine::testing {

class FaultyStorage final : public quarn::testing::ForwardingStorage {
 public:
  FaultyStorage(std::unique_ptr<store::Storage> inner, std::uint64_t failing_insert)
      : ForwardingStorage(*inner), owned_(std::move(inner)), failing_insert_(failing_insert) {}

  store::Storage& inner() { return inner_; }

  store::StorageResult<bool> insert(const store::EncodedQuad& quad) override {
    if (++inserts_ == failing_insert_) {
      return std::unexpected(store::StorageError::io("injected write failure"));
    }
    return inner_.insert(quad);
  }

 private:
  std::unique_ptr<store::Storage> owned_;
  std::uint64_t failing_insert_;
  std::uint64_t inserts_ = 0;
};

}  // namespace quarn::engine::testing
