#pragma once
// KeySet: the ordered set that holds the elements of one quad index. It is an absl B-tree
// with nodes of about 1 KiB instead of the library's 256 bytes: a node then holds some forty
// elements, so a search from the root of a set of millions meets four or five nodes instead
// of seven, and each node costs fewer cache misses than the levels it saves.
#include <memory>

#include <absl/container/btree_set.h>

namespace quarn::store {

inline constexpr int KEY_SET_NODE_BYTES = 1024;

template <class Key, class Compare>
using KeySet = absl::container_internal::btree_set_container<
    absl::container_internal::btree<absl::container_internal::set_params<
        Key, Compare, std::allocator<Key>, KEY_SET_NODE_BYTES, /*IsMulti=*/false>>>;

}  // namespace quarn::store
