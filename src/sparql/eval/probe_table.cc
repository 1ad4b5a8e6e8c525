#include "sparql/eval/probe_table.h"

namespace quarn::sparql {

ProbeTable::Triple ProbeTable::key_of(const Triple& t) const {
  Triple key{};
  for (unsigned i = 0; i < 3; ++i) key[i] = (keyed_ >> i & 1u) ? t[i] : 0;
  return key;
}

void ProbeTable::add(const Triple& t) {
  const auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(Entry{t, END});
  auto [it, fresh] = chains_.try_emplace(key_of(t), Chain{index, index});
  if (!fresh) {
    entries_[it->second.tail].next = index;
    it->second.tail = index;
  }
}

std::uint32_t ProbeTable::first(const Triple& probe) const {
  auto it = chains_.find(key_of(probe));
  return it == chains_.end() ? END : it->second.head;
}

}  // namespace quarn::sparql
