#pragma once
// The manifest that a store's CURRENT file names is kept: the environment of the stores, through
// which RocksDB deletes its obsolete files, refuses to delete it (process_env.cc).
//
// RocksDB (7.8) can lose track of which manifest is live when the disk fills: a manifest write
// that fails leaves the next change to start a new manifest, and when writing that one's first
// records fails too, RocksDB takes the new manifest for its own although CURRENT still names
// the old one. The next job that fails (a flush, the close's among them) looks for obsolete
// files and deletes the manifest CURRENT names, and the store no longer opens. Kept, that
// manifest holds every change RocksDB acknowledged; the next change that succeeds writes a new
// manifest and names it in CURRENT, after which the old one goes as obsolete.
#include <string>

#include <rocksdb/io_status.h>

namespace quarn::store::rocks {

// Whether `path` is the manifest the CURRENT file beside it names. Reads CURRENT into a buffer
// of its own: called from RocksDB's frames, where an allocation that fails must not throw.
bool named_by_current(const std::string& path);

// The refusal of a deletion of that manifest.
rocksdb::IOStatus kept_manifest(const std::string& path);

}  // namespace quarn::store::rocks
