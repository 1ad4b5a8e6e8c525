#pragma once
// What malloc reports of its arenas (malloc_info): how many it has made, and the room its main
// arena holds free. Each report walks every arena's bins under their locks: for decisions
// taken now and then (an open, a check that found the address space short), not for every
// allocation.
#include <cstddef>
#include <span>

namespace quarn::util {

// The arenas malloc has made (it never ends one); SIZE_MAX when it cannot report.
std::size_t malloc_arenas();

// For each size of `least`, into `free` (as long): the bytes that the main arena holds free in
// chunks of at least that size, its top chunk (where it grows) among them; 0 when malloc cannot
// report. Any thread's allocation of up to that size can take them without mapping more: what
// its own arena cannot serve is tried in the main arena. After a request that ran out of
// memory, most of what it freed stays there: a few small chunks still in use (or held by a
// thread's cache of freed chunks, which malloc_trim leaves alone) keep the heap from
// shrinking, as does a heap that grew by mappings of its own where the limit refused to move
// its break: the address space stays taken while the memory is free to use. One report serves
// every size.
void main_arena_free(std::span<const std::size_t> least, std::span<std::size_t> free);

}  // namespace quarn::util
