#pragma once
// The RocksDB environment of this process's stores: the file system and clock of RocksDB's
// default one, with background threads (flushes, compactions) of its own; it refuses to delete
// the manifest a store's CURRENT file names (manifest_keeper.h).
//
// RocksDB's default environment keeps its thread pools for the life of the process. A child
// made by fork() copies them without their threads, so a store it opened would wait forever
// for its first flush; and jobs the parent had queued for its own stores would run there.
// Each process has its own environment instead: a child makes a new one at the fork, without
// threads until its first store asks for them. A child of a process that used RocksDB also
// ends its exit before the exit handlers its parent registered (see end_child_exit).
#include <rocksdb/env.h>

namespace quarn::store::rocks {

rocksdb::Env* process_env();

// The threads of the environment's pool of that priority. A pool grows as stores ask for more
// threads, up to the first thread the system refuses.
int background_threads(rocksdb::Env::Priority pri);

}  // namespace quarn::store::rocks
