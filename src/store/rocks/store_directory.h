#pragma once
// What the directory a store is opened in holds, told by the names of its files and by the form
// RocksDB writes each in (their first or last bytes), so that a file of someone else's that
// bears a store-like name is never taken for the store's and never overwritten, renamed or
// deleted by the open.
#include <filesystem>

#include "store/storage_error.h"

namespace quarn::store::rocks {

// Whether the directory holds a store (its CURRENT file, naming a manifest); false when it
// holds nothing at all, or only files the store writes that hold none of its data, such as
// those an open of a new store killed before its CURRENT file left (a new store is then made
// there). A store that lost its CURRENT file (its tables, its logs with records, or a
// manifest past the first) is a corrupt store, refused without an error number; a directory
// holding anything else is refused with ENOTEMPTY, naming what it holds: the first three names
// the directory lists, in name order, and "..." when there are more (the listing stops there,
// however large the directory).
StorageResult<bool> check_holds_a_store_or_nothing(const std::filesystem::path& path);

// Gives back the blocks that the write-ahead logs and manifests of the store in `path` hold
// past their ends, each file cut to the size it has: what an older build, which had RocksDB
// preallocate them, left in a store it was killed in (ext4 keeps such blocks until the file is
// closed, and RocksDB gives back only those of the newest log, once an open has succeeded; an
// open on a disk those blocks filled never did). Only the store's own numbered files are
// touched; called while no process holds the store.
void release_preallocated_blocks(const std::filesystem::path& path);

// Whether `name` is that of an options file RocksDB writes and renames once written
// (OPTIONS-<number>.dbtmp).
bool unfinished_options_file(std::string_view name);

}  // namespace quarn::store::rocks
