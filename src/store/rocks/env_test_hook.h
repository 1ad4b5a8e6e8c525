#pragma once
// The C++ test hook of the store's environment: the file system through which the stores
// opened from now on write their files (RocksDB's default one until then), so that a test can
// make the disk fail under them. Only tests include this; nothing reachable from Python does.
#include <memory>

#include <rocksdb/file_system.h>

namespace quarn::store::rocks {

// Called while no store of the process is open.
void use_file_system_in_tests(std::shared_ptr<rocksdb::FileSystem> file_system);

}  // namespace quarn::store::rocks
