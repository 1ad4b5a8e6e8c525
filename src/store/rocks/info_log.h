#pragma once
// The info log of a store: RocksDB's messages about its opens, flushes and compactions, in the
// directory's LOG file. RocksDB's own logger writes through a file writer that, once a write
// has failed (a full disk), ends the process on its next write in a build with assertions; the
// store's logger writes with plain system calls and drops what the disk refuses, so that a
// full disk costs log lines and nothing else.
//
// Each open starts a new LOG, the last one renamed LOG.old.<microseconds>, and a LOG that
// reaches MAX_INFO_LOG_BYTES is renamed so too; the oldest go, so that the directory keeps
// INFO_LOG_FILES of them, the current one included.
#include <cstddef>
#include <filesystem>
#include <memory>

#include <rocksdb/env.h>

namespace quarn::store::rocks {

inline constexpr std::size_t INFO_LOG_FILES = 5;
inline constexpr std::size_t MAX_INFO_LOG_BYTES = std::size_t{8} << 20;

// The logger of the store in `directory` (which exists), its LOG started anew. Never fails: a
// LOG that cannot be made leaves a logger that writes nothing.
std::shared_ptr<rocksdb::Logger> open_info_log(const std::filesystem::path& directory);

}  // namespace quarn::store::rocks
