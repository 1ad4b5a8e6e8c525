#pragma once
// The on-disk layout of a persistent store: its column families with their option sets, the
// keys of the default column family, the index key of a quad in each of the nine index
// families, and the database options.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <rocksdb/cache.h>
#include <rocksdb/options.h>
#include <rocksdb/statistics.h>

#include "store/encoded_quad.h"
#include "store/storage_error.h"

namespace quarn::store::rocks {

inline constexpr std::uint32_t FORMAT_VERSION = 2;

// Column families in the order in which they are declared; "default" comes after them.
inline constexpr std::array<std::string_view, 13> COLUMN_FAMILIES = {
    "id2str", "str2id", "graphs", "stats", "spog", "posg", "ospg",
    "gspo",   "gpos",   "gosp",   "dspo",  "dpos", "dosp"};
inline constexpr std::string_view DEFAULT_FAMILY = "default";

// The nine quad indexes, named-graph families first.
inline constexpr std::array<std::string_view, 9> INDEX_FAMILIES = {
    "spog", "posg", "ospg", "gspo", "gpos", "gosp", "dspo", "dpos", "dosp"};
inline constexpr std::array<std::string_view, 6> NAMED_FAMILIES = {"spog", "posg", "ospg",
                                                                   "gspo", "gpos", "gosp"};
inline constexpr std::array<std::string_view, 3> DEFAULT_GRAPH_FAMILIES = {"dspo", "dpos",
                                                                           "dosp"};

// Keys of the default column family.
inline constexpr std::string_view FORMAT_VERSION_KEY = "format_version";
inline constexpr std::string_view QUAD_COUNT_KEY = "quad_count";
inline constexpr std::string_view GENERATION_KEY = "generation";
inline constexpr std::string_view STATISTICS_KEY = "statistics";
// Present from the beginning of a bulk load to its end: a store opened with it was
// interrupted during a load, and its counts are rebuilt.
inline constexpr std::string_view BULK_LOAD_KEY = "bulk_load";

// The id positions of an index family's key, from the letters of its name ("gosp": graph,
// object, subject, predicate); a leading 'd' (default graph) is not a position.
std::string_view index_positions(std::string_view family);
// The key of a quad in an index family: 8 bytes per position, in the family's order.
std::string quad_key(std::string_view family, const EncodedQuad& quad);
// The quad of an index key whose ids stand in the order of `positions` (index_positions).
EncodedQuad quad_from_key(std::string_view positions, std::string_view key);
// The corruption of an index key that is not `width` bytes long but `got`.
StorageError wrong_key_width(std::size_t width, std::size_t got);

// `bytes` as a counter or count: exactly 8 big-endian bytes, else "expected an 8-byte value".
StorageResult<std::uint64_t> read_u64_value(std::string_view bytes);

// The least capacity of the block cache that every column family reads through.
inline constexpr std::size_t MIN_BLOCK_CACHE_BYTES = std::size_t{512} << 20;
// Its capacity where memory is not short: a quarter of the machine's physical memory (or of the
// process's control group limit when that is lower), at least MIN_BLOCK_CACHE_BYTES.
// Memory is only taken as blocks are read, so a small store costs no more than before.
std::size_t block_cache_bytes();
// Under an address-space limit (RLIMIT_AS) the cache takes a quarter of the room the limit
// leaves beside what the process holds apart from the cache (and never more than
// block_cache_bytes()): RocksDB cannot take an allocation that fails, so its cache must not
// grow into the room that requests need. Sets the cache's capacity (lower, it lets blocks go at
// once) and answers it; asked at each open and before reads (at most once a millisecond per
// thread, through ensure_read_headroom).
std::size_t fit_block_cache();
// The capacity set last.
std::size_t block_cache_capacity();
// `bytes` scaled as the block cache's capacity is to its least capacity: the per-store caches
// of terms and probe answers are set for a store that fits the least cache, and hold as much
// more of a larger store as the block cache does (and less under an address-space limit).
std::size_t scaled_with_cache(std::size_t bytes);
// That cache, shared by every store of the process.
const std::shared_ptr<rocksdb::Cache>& block_cache();
// What the cache may hold before a reopened store stops reading its tables into it: room is
// left for the blocks its queries then read.
std::size_t warm_budget();
// The counters of every store of the process (block-cache hits and misses among them), for
// benchmarks; tickers only, so no read pays for a clock.
const std::shared_ptr<rocksdb::Statistics>& read_statistics();

// The number of files in `directory` whose names end in `extension` (".sst": table files,
// ".log": write-ahead logs); 0 when it cannot be read.
std::size_t count_files(const std::filesystem::path& directory, std::string_view extension);

// The option sets: database (for a store of `table_files` table files), index families (and
// "graphs"), "str2id", and the plain set of "id2str" and "stats".
// The database's options fail (an Io error) when the system refuses the threads the open needs.
StorageResult<rocksdb::DBOptions> database_options(std::size_t table_files = 0);
rocksdb::ColumnFamilyOptions index_cf_options(std::size_t prefix_len = 8);
rocksdb::ColumnFamilyOptions dictionary_cf_options();
rocksdb::ColumnFamilyOptions plain_cf_options();
// The option set a column family is opened with.
rocksdb::ColumnFamilyOptions family_options(std::string_view family);

}  // namespace quarn::store::rocks
