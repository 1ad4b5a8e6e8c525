#pragma once
// What keeps a store's files bounded however many times it is opened: write-ahead logs that
// hold nothing, and the small table files that each session's flush adds, which no background
// compaction merges when every session is shorter than one.
#include "store/rocks/rocks_handle.h"

namespace quarn::store::rocks {

// Lets RocksDB delete the write-ahead logs older than the current one when more than one is
// there. RocksDB keeps a log until every column family has flushed past it, and a session that
// writes nothing flushes nothing: its log, empty, stayed for good. Rewriting the format version
// key (with the value it has) and flushing the default family moves every family past them.
// Only called right after an open: recovery has flushed whatever the old logs held.
void tidy_logs(const RocksHandle& db);

// Compacts levels 0 and 1 of every column family whose files there are crowded (level 0 holds
// as many as start its compaction, or level 1 more files than its bytes fill) into level 1, on
// the calling thread, once the background work under way has ended. Level 1 is where the
// tables of a store written a little at a time gather, and the background compactions leave
// them there: none finishes within a short session, and keys written in ascending order are
// moved down file by file, never merged. The levels below are left to the background
// compactions, so a large store pays for what was written since the last compaction, and a
// store with nothing crowded for a look at its metadata. Best effort: a compaction that fails
// leaves the files as they were and changes no answer.
void compact_first_levels(const RocksHandle& db);

}  // namespace quarn::store::rocks
