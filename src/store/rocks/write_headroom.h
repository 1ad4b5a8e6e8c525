#pragma once
// RocksDB cannot survive an allocation failure inside one of its calls: the exception leaves
// its write queue with a writer that never finishes (the next write then waits forever) or a
// write batch half-changed. So before a write the store checks that the process can still map
// what the write may take, with a margin for the memtable's next block, and fails with
// std::bad_alloc before anything reaches RocksDB when it cannot; the write batch itself is
// sized in advance, so that RocksDB never grows it.
#include <cstddef>

#include "rdf/term.h"

namespace quarn::store::rocks {

// Room kept beyond a write's own bytes: two memtable blocks (an eighth of RocksDB's 64 MiB
// write buffer each) and what the write's bookkeeping takes.
inline constexpr std::size_t WRITE_MARGIN = std::size_t{20} << 20;

// Throws std::bad_alloc when `bytes` plus WRITE_MARGIN cannot be mapped now.
void ensure_write_headroom(std::size_t bytes);

// At least the bytes that the dictionary rows of `term` (and of the terms inside a triple
// term) take in a write batch: its "id2str" and "str2id" entries.
std::size_t term_write_bytes(const rdf::Term& term);

}  // namespace quarn::store::rocks
