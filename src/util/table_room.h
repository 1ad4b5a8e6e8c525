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

}  // namespace quarn::util
