#pragma once
// The triples of a model graph in its three sorted orders, (s, p, o), (p, o, s) and (o, s, p),
// each stored rotated and without repeats. On several threads each order is split into
// key ranges at splitters drawn from a sample, its triples scattered to their ranges and the
// ranges sorted side by side; the orders come out the same as from one sort each.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "shacl/adapted/model.h"
#include "util/cancel_flag.h"

namespace quarn::shacl::adapted {

// spo, pos and osp of `triples`, sorted on up to `threads` threads; nothing once `cancel` is
// set (the sorts read it every few milliseconds on every thread).
std::optional<std::array<std::vector<TripleIds>, 3>> sorted_orders(
    std::vector<TripleIds> triples, std::size_t threads, util::CancelFlag* cancel = nullptr);

}  // namespace quarn::shacl::adapted
