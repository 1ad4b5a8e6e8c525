#pragma once
// make_room: grows an absl hash table (flat_hash_map, flat_hash_set) so that `more` inserts
// cannot make it allocate. An absl table raises its capacity before it allocates the larger
// array, so an allocation that fails while it grows (std::bad_alloc) leaves a table that its
// destructor walks out of bounds: a table that must outlive a failed allocation (a store's, a
// bulk load's) gets its room here first, where a failure leaves it as it was. The room is a
// load under 25/32, at which the table reuses the slots of erased entries in place; tables
// start at 32 slots.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace quarn::util {

template <class Table>
void make_room(Table& table, std::size_t more) {
  const std::size_t capacity = table.bucket_count();
  const std::size_t wanted = table.size() + more;
  if (capacity >= 31 && wanted * 32 <= capacity * 25) return;
  // Allocated in the constructor, which leaves nothing behind when it throws.
  Table grown(std::max<std::size_t>(2 * wanted, 32));
  // Moved over entry by entry; the room made above means no insert allocates.
  for (auto it = table.begin(); it != table.end();) grown.insert(table.extract(it++));
  table.swap(grown);
}

// Inserts a key (with its mapped value, for a map) that is built before the table is touched.
// An absl table marks a slot taken before it constructs the entry there, so an entry whose
// construction throws (a copied text that finds no memory) leaves a slot its destructor
// destroys unbuilt: the table grows first (make_room), then the key and value are moved in,
// which cannot throw. Returns insert's or try_emplace's pair.
template <class Table, class Key, class... Mapped>
auto emplace_grown(Table& table, Key key, Mapped... mapped) {
  static_assert(std::is_same_v<Key, typename Table::key_type>, "the key is built before the call");
  static_assert(std::is_nothrow_move_constructible_v<Key> && (std::is_nothrow_move_constructible_v<Mapped> && ...));
  make_room(table, 1);
  if constexpr (sizeof...(Mapped) == 0) {
    return table.insert(std::move(key));
  } else {
    return table.try_emplace(std::move(key), std::move(mapped)...);
  }
}

// The place of a key in a list, appended when new, found through a map from keys to places.
// What may fail comes first (the key's copy, the map's room, the list's entry): the map then
// takes the key without allocating, and a failed allocation leaves both as they were.
template <class Places, class List, class Key>
std::uint32_t listed_place(Places& places, List& list, const Key& key) {
  if (auto it = places.find(key); it != places.end()) return it->second;
  typename Places::key_type copy(key);
  make_room(places, 1);
  list.emplace_back(key);
  emplace_grown(places, std::move(copy), static_cast<std::uint32_t>(list.size() - 1));
  return static_cast<std::uint32_t>(list.size() - 1);
}

// A copy of a table, its room made at once and its entries copied before the copy takes
// them: an absl table's own copy runs its destructor over a half-built table when an
// allocation fails in it.
template <class Table>
Table copy_table(const Table& table) {
  Table copy(std::max<std::size_t>(2 * table.size(), 32));
  for (const auto& entry : table) {
    if constexpr (requires { typename Table::mapped_type; }) {
      emplace_grown(copy, typename Table::key_type(entry.first), typename Table::mapped_type(entry.second));
    } else {
      emplace_grown(copy, typename Table::key_type(entry));
    }
  }
  return copy;
}

}  // namespace quarn::util
