#pragma once
// The project's hash tables: util::HashMap and util::HashSet, absl's flat tables (their
// hashing, equality and layout) behind a class that keeps a table whole when an allocation
// fails in it, so that a table can be destroyed while a std::bad_alloc unwinds (a request
// under an address-space limit).
//
// absl's tables (abseil 20220623) are not exception-safe: a table that grows records its new
// capacity before it allocates the larger array, and its destructor then walks and frees an
// array of that capacity; an insert marks a slot taken before it builds the entry there, so
// an entry whose construction throws leaves a slot the destructor destroys unbuilt; a copy
// runs the destructor over a half-built table. Here every inserting member first makes the
// room the insert needs (make_room: a new array allocated by a constructor, which leaves
// nothing behind when it throws, the entries moved over without allocating) and builds the
// entry's key and value before the table is touched, then moves them in, which cannot throw.
//
// absl grows a table with growth left at none: to twice its capacity, or (above one group of
// slots, at a load up to 25/32) by dropping its erased slots in place, without allocating. A
// table whose load stays within 25/32 after the insert therefore never allocates in it;
// make_room grows a table to the next doubling that keeps that load, once per doubling as
// absl does, only a little earlier. (Tables of one group or less hold no erased slots: an
// erasure there always finds an empty slot in its group and frees its own.)
//
// absl's node tables (node_hash_map, node_hash_set) are not used: they allocate each entry's
// node inside the insert, after marking its slot taken, which no room made beforehand avoids.
// absl's btree containers allocate a node before they link it and are left whole by a failed
// allocation; their values here (ids, index keys of ids) are built without allocating.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

namespace quarn::util {

template <class Table>
class RoomyTable : private Table {
  static constexpr bool IS_MAP = requires { typename Table::mapped_type; };

 public:
  using typename Table::allocator_type;
  using typename Table::const_iterator;
  using typename Table::const_pointer;
  using typename Table::const_reference;
  using typename Table::difference_type;
  using typename Table::hasher;
  using typename Table::iterator;
  using typename Table::key_equal;
  using typename Table::key_type;
  using typename Table::node_type;
  using typename Table::pointer;
  using typename Table::reference;
  using typename Table::size_type;
  using typename Table::value_type;

  using Table::begin;
  using Table::bucket_count;
  using Table::capacity;
  using Table::cbegin;
  using Table::cend;
  using Table::clear;
  using Table::contains;
  using Table::count;
  using Table::empty;
  using Table::end;
  using Table::equal_range;
  using Table::erase;
  using Table::extract;
  using Table::find;
  using Table::hash_function;
  using Table::key_eq;
  using Table::size;

  RoomyTable() = default;
  explicit RoomyTable(std::size_t buckets, const hasher& hash = hasher(), const key_equal& eq = key_equal())
      : Table(buckets, hash, eq) {}
  RoomyTable(std::initializer_list<value_type> entries) : Table(room_for(entries.size(), 0)) {
    insert(entries.begin(), entries.end());
  }
  template <class It>
  RoomyTable(It first, It last) {
    insert(first, last);
  }
  RoomyTable(const RoomyTable& other)
      : Table(room_for(other.size(), 0), other.hash_function(), other.key_eq()) {
    for (const value_type& entry : other) insert(entry);
  }
  RoomyTable(RoomyTable&&) = default;
  RoomyTable& operator=(const RoomyTable& other) {
    RoomyTable copy(other);
    swap(copy);
    return *this;
  }
  RoomyTable& operator=(RoomyTable&&) = default;
  RoomyTable& operator=(std::initializer_list<value_type> entries) { return *this = RoomyTable(entries); }

  void swap(RoomyTable& other) noexcept { Table::swap(other); }
  friend void swap(RoomyTable& a, RoomyTable& b) noexcept { a.swap(b); }
  friend bool operator==(const RoomyTable& a, const RoomyTable& b) {
    return static_cast<const Table&>(a) == static_cast<const Table&>(b);
  }

  // Room for `n` entries in all.
  void reserve(std::size_t n) {
    if (n > size()) make_room(n - size());
  }
  // A new array with room for the entries and at least `buckets` slots (0: the least room
  // that keeps them; the array a table keeps after many erasures is given back this way).
  void rehash(std::size_t buckets) {
    std::size_t wanted = room_for(size(), 0);
    rebuild(buckets > wanted ? buckets : wanted);
  }

  // A set's insert; a map's, of a pair.
  template <class Entry>
  std::pair<iterator, bool> insert(Entry&& entry) {
    if constexpr (IS_MAP) {
      return try_emplace(std::get<0>(std::forward<Entry>(entry)), std::get<1>(std::forward<Entry>(entry)));
    } else {
      return add(std::forward<Entry>(entry));
    }
  }
  std::pair<iterator, bool> insert(value_type&& entry) { return insert<value_type>(std::move(entry)); }
  std::pair<iterator, bool> insert(const value_type& entry) { return insert<const value_type&>(entry); }
  template <class It>
  void insert(It first, It last) {
    if constexpr (std::forward_iterator<It>) reserve(size() + static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) insert(*first);
  }
  void insert(std::initializer_list<value_type> entries) { insert(entries.begin(), entries.end()); }
  // A node taken from a table of this type: moved in without building anything.
  auto insert(node_type&& node) {
    make_room(1);
    return Table::insert(std::move(node));
  }

  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    if constexpr (!IS_MAP) {
      return add(key_type(std::forward<Args>(args)...));
    } else if constexpr (sizeof...(Args) == 2) {
      return try_emplace(std::forward<Args>(args)...);
    } else {
      std::pair<key_type, typename Table::mapped_type> entry(std::forward<Args>(args)...);
      return try_emplace(std::move(entry.first), std::move(entry.second));
    }
  }

  // A map's: the value is built only for a key not yet in the map.
  template <class Key, class... Args>
    requires IS_MAP
  std::pair<iterator, bool> try_emplace(Key&& key, Args&&... args) {
    using Mapped = typename Table::mapped_type;
    if constexpr (std::is_nothrow_constructible_v<key_type, Key&&> &&
                  std::is_nothrow_constructible_v<Mapped, Args&&...>) {
      key_type built(std::forward<Key>(key));
      make_room(1);
      return Table::try_emplace(std::move(built), std::forward<Args>(args)...);
    } else {
      static_assert(std::is_nothrow_move_constructible_v<key_type> && std::is_nothrow_move_constructible_v<Mapped>,
                    "an entry built outside the table moves in without throwing");
      if (auto it = find(key); it != end()) return {it, false};
      key_type built_key(std::forward<Key>(key));
      Mapped built(std::forward<Args>(args)...);
      make_room(1);
      return Table::try_emplace(std::move(built_key), std::move(built));
    }
  }
  template <class Key, class Mapped>
    requires IS_MAP
  std::pair<iterator, bool> insert_or_assign(Key&& key, Mapped&& mapped) {
    if (auto it = find(key); it != end()) {
      it->second = std::forward<Mapped>(mapped);
      return {it, false};
    }
    return try_emplace(std::forward<Key>(key), std::forward<Mapped>(mapped));
  }
  template <class Key>
    requires IS_MAP
  auto& at(const Key& key) {
    return Table::at(key);
  }
  template <class Key>
    requires IS_MAP
  const auto& at(const Key& key) const {
    return Table::at(key);
  }
  template <class Key>
    requires IS_MAP
  auto& operator[](Key&& key) {
    return try_emplace(std::forward<Key>(key)).first->second;
  }
  auto& operator[](key_type&& key)
    requires IS_MAP
  {
    return try_emplace(std::move(key)).first->second;
  }

 private:
  // A set's insert.
  template <class Key>
  std::pair<iterator, bool> add(Key&& key) {
    if constexpr (std::is_nothrow_constructible_v<key_type, Key&&>) {
      key_type built(std::forward<Key>(key));
      make_room(1);
      return Table::insert(std::move(built));
    } else {
      static_assert(std::is_nothrow_move_constructible_v<key_type>, "a key built outside the table moves in without throwing");
      if (auto it = find(key); it != end()) return {it, false};
      key_type built(std::forward<Key>(key));
      make_room(1);
      return Table::insert(std::move(built));
    }
  }

  // Whether `capacity` slots hold `n` entries without an insert growing the array.
  static bool holds(std::size_t capacity, std::size_t n) { return n * 32 <= capacity * 25; }
  // The slots a table of `capacity` slots grows to for `n` entries: at least the next
  // doubling (absl's capacities are 2^k - 1).
  static std::size_t room_for(std::size_t n, std::size_t capacity) {
    if (n == 0) return capacity;
    std::size_t grown = 2 * capacity + 1;
    while (!holds(grown, n)) grown = 2 * grown + 1;
    return grown;
  }

  void make_room(std::size_t more) {
    if (holds(capacity(), size() + more)) [[likely]] return;
    rebuild(room_for(size() + more, capacity()));
  }

  // Moves the entries into a new array of `buckets` slots, allocated first: the entries are
  // then moved (or copied, where that cannot throw) without allocating.
  void rebuild(std::size_t buckets) {
    Table grown(buckets, hash_function(), key_eq());
    if constexpr (std::is_nothrow_copy_constructible_v<value_type>) {
      for (const value_type& entry : static_cast<const Table&>(*this)) grown.insert(entry);
    } else {
      for (auto it = begin(); it != end();) grown.insert(extract(it++));
    }
    Table::swap(grown);
  }
};

template <class Key, class Hash = typename absl::flat_hash_set<Key>::hasher,
          class Eq = typename absl::flat_hash_set<Key, Hash>::key_equal>
using HashSet = RoomyTable<absl::flat_hash_set<Key, Hash, Eq>>;

template <class Key, class Value, class Hash = typename absl::flat_hash_map<Key, Value>::hasher,
          class Eq = typename absl::flat_hash_map<Key, Value, Hash>::key_equal>
using HashMap = RoomyTable<absl::flat_hash_map<Key, Value, Hash, Eq>>;

// The place of a key in a list, appended when new, found through a map from keys to places.
// What may fail comes first (the key's copy, the map's room, the list's entry): the map then
// takes the key without allocating, and a failed allocation leaves both as they were.
template <class Places, class List, class Key>
auto listed_place(Places& places, List& list, const Key& key) {
  auto it = places.find(key);
  using Place = std::remove_cvref_t<decltype(it->second)>;
  if (it != places.end()) return it->second;
  typename Places::key_type copy(key);
  places.reserve(places.size() + 1);
  list.emplace_back(key);
  places.try_emplace(std::move(copy), static_cast<Place>(list.size() - 1));
  return static_cast<Place>(list.size() - 1);
}

}  // namespace quarn::util
