/*
 * Moves ownership of a storage into the slot of a newly allocated State.
 */
#include "python/shared_storage.h"

namespace quarn::python {

SharedStorage::SharedStorage(std::unique_ptr<store::Storage> storage)
    : state_(std::make_unique<State>()) {
  state_->slot = std::move(storage);
}

}  // namespace quarn::python
