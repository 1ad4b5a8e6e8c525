#include "sparql/eval/probe_table.h"

#include <bit>

namespace quarn::sparql {

ProbeTable::Triple ProbeTable::key_of(const Triple& t) const {
  Triple key{};
  for (unsigned i = 0; i < 3; ++i) key[i] = (keyed_ >> i & 1u) ? t[i] : 0;
  return key;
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

void ProbeTable::add(const Triple& t) {
  const auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(Entry{t, END});
  if ((keys_ + 1) * 2 > slots_.size()) size_slots(keys_ + 1);
  const Triple key = key_of(t);
  Slot& slot = slots_[slot_of(key)];
  if (slot.head == END) {
    slot = Slot{key, index, index};
    ++keys_;
    return;
  }
  entries_[slot.tail].next = index;
  slot.tail = index;
}

std::uint32_t ProbeTable::first(const Triple& probe) const { return slots_[slot_of(key_of(probe))].head; }

std::uint32_t ProbeTable::first_prefetched(const Triple& probe) const {
  const std::uint32_t head = first(probe);
  if (head != END) __builtin_prefetch(&entries_[head]);
  return head;
}

}  // namespace quarn::sparql
