#include "sparql/eval/probe_table.h"

#include <bit>
#include <utility>

namespace quarn::sparql {

ProbeTable::Triple ProbeTable::key_of(const Triple& t) const {
  Triple key{};
  for (unsigned i = 0; i < 3; ++i) key[i] = (keyed_ >> i & 1u) ? t[i] : 0;
  return key;
}

void ProbeTable::index() {
  if (std::popcount(keyed_) == 1 && !entries_.empty()) {
    const auto position = static_cast<unsigned>(std::countr_zero(keyed_));
    Id least = entries_.front().triple[position];
    Id most = least;
    for (const Entry& e : entries_) {
      least = std::min(least, e.triple[position]);
      most = std::max(most, e.triple[position]);
    }
    const std::uint64_t span = most - least;  // the range less one: no overflow
    const std::uint64_t limit =
        std::max<std::uint64_t>(DENSE_MIN_RANGE, DENSE_IDS_PER_MATCH * entries_.size());
    if (span < limit) {
      index_dense(position, least, span + 1);
      return;
    }
  }
  index_hashed();
}

void ProbeTable::index_dense(unsigned position, Id least, std::uint64_t range) {
  dense_position_ = position;
  least_ = least;
  range_ = range;
  if (keys_unique()) {
    index_unique();
    return;
  }
  // Counting sort by key, stable: counts, then each key's first place, then the matches
  // placed, which leaves starts_[k] at the end of key k; shifted back by one.
  starts_.assign(range + 1, 0);
  for (const Entry& e : entries_) ++starts_[e.triple[position] - least + 1];
  for (std::size_t k = 1; k <= range; ++k) starts_[k] += starts_[k - 1];
  std::vector<Entry> by_key(entries_.size());
  for (const Entry& e : entries_) by_key[starts_[e.triple[position] - least]++] = e;
  for (std::size_t k = range; k > 0; --k) starts_[k] = starts_[k - 1];
  starts_[0] = 0;
  for (std::size_t i = 0; i < by_key.size(); ++i) {
    const bool same = i + 1 < by_key.size() && by_key[i + 1].triple[position] == by_key[i].triple[position];
    by_key[i].next = same ? static_cast<std::uint32_t>(i + 1) : END;
  }
  entries_ = std::move(by_key);
}

bool ProbeTable::keys_unique() const {
  // A bit per key: 1/32 of the array it decides on, so it stays in the processor's caches
  // where that array's writes would not, and a key met twice ends the look at once.
  std::vector<std::uint64_t> seen((range_ + 63) / 64);
  for (const Entry& e : entries_) {
    const std::uint64_t k = e.triple[dense_position_] - least_;
    const std::uint64_t bit = std::uint64_t{1} << (k % 64);
    if (seen[k / 64] & bit) return false;
    seen[k / 64] |= bit;
  }
  return true;
}

void ProbeTable::index_unique() {
  starts_.assign(range_, END);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    starts_[entries_[i].triple[dense_position_] - least_] = static_cast<std::uint32_t>(i);
  }
  unique_ = true;
}

void ProbeTable::index_hashed() {
  // Keys holding a subject or an object are taken to be about as many as the matches.
  size_slots((keyed_ & 0b101u) ? entries_.size() : 0);
  // Each match's slot is asked for PENDING matches before it is filled in.
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < std::min(n, PENDING); ++i) __builtin_prefetch(&slots_[home(key_of(entries_[i].triple))]);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + PENDING < n) __builtin_prefetch(&slots_[home(key_of(entries_[i + PENDING].triple))]);
    add(static_cast<std::uint32_t>(i));
  }
}

std::size_t ProbeTable::slot_of(const Triple& key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(key);; i = (i + 1) & mask) {
    if (slots_[i].head == END || slots_[i].key == key) return i;
  }
}

void ProbeTable::size_slots(std::size_t keys) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::bit_ceil(std::max<std::size_t>(16, keys * 2))));
  for (const Slot& slot : old) {
    if (slot.head != END) slots_[slot_of(slot.key)] = slot;
  }
}

void ProbeTable::add(std::uint32_t index) {
  if ((keys_ + 1) * 2 > slots_.size()) size_slots(keys_ + 1);
  const Triple key = key_of(entries_[index].triple);
  Slot& slot = slots_[slot_of(key)];
  if (slot.head == END) {
    slot = Slot{key, index, index};
    ++keys_;
    return;
  }
  entries_[slot.tail].next = index;
  slot.tail = index;
}

std::uint32_t ProbeTable::first(const Triple& probe) const {
  if (!starts_.empty()) {
    const std::optional<std::uint64_t> place = dense_place(probe);
    if (!place) return END;
    if (unique_) return starts_[*place];
    return starts_[*place] == starts_[*place + 1] ? END : starts_[*place];
  }
  return slots_[slot_of(key_of(probe))].head;
}

void ProbeTable::prefetch(const Triple& probe) const {
  if (!starts_.empty()) {
    if (const std::optional<std::uint64_t> place = dense_place(probe)) __builtin_prefetch(&starts_[*place]);
    return;
  }
  __builtin_prefetch(&slots_[home(key_of(probe))]);
}

std::uint32_t ProbeTable::first_prefetched(const Triple& probe) const {
  const std::uint32_t head = first(probe);
  if (head != END) __builtin_prefetch(&entries_[head]);
  return head;
}

}  // namespace quarn::sparql
