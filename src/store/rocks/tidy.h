#pragma once
// What keeps a store's files bounded however many times it is opened: write-ahead logs that
// hold nothing, and the small table files that each session's flush or bulk load adds, which
// no background compaction merges when every session is shorter than one.
#include <span>
#include <string_view>

#include "store/rocks/rocks_handle.h"

namespace quarn::store::rocks {

// The write-ahead logs a session lets pile up before it flushes every family, which lets
// RocksDB delete all but the current one.
inline constexpr std::size_t LOGS_KEPT = 4;

// Lets RocksDB delete the write-ahead logs older than the current one when more than one is
// there. RocksDB keeps a log until every column family has flushed past it, and a session that
// writes nothing flushes nothing: its log, empty, stayed for good. Rewriting the format version
// key (with the value it has) and flushing the default family moves every family past them.
// Only called right after an open: recovery has flushed whatever the old logs held.
void tidy_logs(const RocksHandle& db);

// Compacts, on the calling thread, the levels of every column family where they are crowded:
// level 0 one file short of RocksDB's compaction trigger (into level 1, or into one level-0
// file while level 1 holds eight times its bytes), and runs of more small files in a level
// below than the trigger (into one, in that level). Level 0 and level 1 are where the tables
// of a store written a little at a time gather, and the levels below are where bulk loads put
// theirs, a small file per load and family; the background compactions leave them there: none
// finishes within a short session, keys written in ascending order are moved down file by
// file, never merged, and a level below its target size is never compacted. Larger files are
// left to the background compactions, so a large store pays for what was written since its
// small files were last merged, and a store with nothing crowded for a look at its metadata.
// `opening`: called right after an open, when RocksDB may have started compactions of its own
// that are waited for. Best effort: a compaction that fails leaves the files as they were and
// changes no answer.
void compact_crowded_levels(const RocksHandle& db, bool opening);

// Flushes the memtables of every column family, waiting for each flush, which lets RocksDB
// delete every write-ahead log but the current one. Stops at the first failure and returns it.
rocksdb::Status flush_every_family(const RocksHandle& db);

// What follows a bulk load that went in, to keep the store's files bounded: a load adds a
// table file to each family it wrote (a small one for a small load), merged here where levels
// are crowded, as every open and close does; and its bracket went to the log, so once logs
// pile up (a flush of some families starts a new one while others still hold writes in the
// older ones) every family is flushed, which lets the old logs go. It stays within what a
// signal may wait for: only compactions of a few MiB each, none begun once the calling thread's
// cancel flag is set; larger ones (the deletion markers of a store whose large graphs updates
// removed) are left to the background compactions and the next close or open. Best effort: a
// failure (a full disk) changes no answer and undoes nothing of the load.
void tidy_after_load(const RocksHandle& db);

// Compacts the column families whole, on the calling thread, so that the deletion markers of
// quads removed in bulk (a graph dropped, a store emptied) go together with the quads they
// delete. Left alone they stay in the memtable and the table files until a compaction that a
// small store may never see, and every scan of the families steps over each of them: a small
// graph read in a store from which a large one was dropped read a hundred times slower than
// in a fresh store. Best effort: a compaction that fails leaves the files as they were and
// changes no answer.
void compact_after_removals(const RocksHandle& db, std::span<const std::string_view> families);

}  // namespace quarn::store::rocks
