#include "store/rocks/store_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "util/debug_string.h"
#include "util/dir_entries.h"

namespace quarn::store::rocks {
namespace {

constexpr std::size_t SHOWN_NAMES = 3;

// What a file of a directory without a CURRENT file tells about it.
enum class Found {
  // What an open of a new store writes before its CURRENT file (its info log, lock, identity,
  // first manifest and the temporary files these are written to), in the form it writes it.
  Leftover,
  // What only a store that was opened holds: its tables, logs with records, its manifests.
  StoreData,
  // Anything else.
  Foreign,
};

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// The digits between `prefix` and `suffix` of `name`, or an empty view when `name` is not
// <prefix><number><suffix>.
std::string_view number_in(std::string_view name, std::string_view prefix,
                           std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return {};
  }
  std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return digits(number) ? number : std::string_view();
}

// Up to `count` bytes of the regular file `path` from its start (from its end: `from_end`), and
// its size in `size`; nothing (and `size` untouched) for a file that cannot be read.
std::string read_bytes(const std::filesystem::path& path, std::size_t count, bool from_end,
                       std::size_t* size = nullptr) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const auto length = static_cast<std::size_t>(info.st_size);
    if (size != nullptr) *size = length;
    const std::size_t wanted = std::min(count, length);
    bytes.resize(wanted);
    const off_t offset = from_end ? static_cast<off_t>(length - wanted) : 0;
    std::size_t got = 0;
    while (got < wanted) {
      ssize_t n = ::pread(fd, bytes.data() + got, wanted - got, offset + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return bytes;
}

std::uint32_t crc32c(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
      made[i] = crc;
    }
    return made;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) crc = table[(crc ^ c) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t little_endian_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return value;
}

// Whether `bytes` begin with a whole record of RocksDB's log format, the format of its
// write-ahead logs and manifests: a 7-byte header (the masked CRC-32C of the type and the data,
// the length of the data, the type: a whole record or the first part of a split one) and then
// the data. A log's records start at the beginning of the file.
bool starts_with_log_record(std::string_view bytes) {
  constexpr std::size_t HEADER = 7;
  constexpr std::size_t BLOCK = 32768;
  constexpr std::uint32_t MASK_DELTA = 0xa282ead8u;
  if (bytes.size() < HEADER) return false;
  const auto type = static_cast<unsigned char>(bytes[6]);
  const std::size_t length = static_cast<unsigned char>(bytes[4]) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(bytes[5])) << 8);
  if ((type != 1 && type != 2) || length == 0 || HEADER + length > BLOCK ||
      HEADER + length > bytes.size()) {
    return false;
  }
  const std::uint32_t crc = crc32c(bytes.substr(6, 1 + length));
  const std::uint32_t masked = ((crc >> 15) | (crc << 17)) + MASK_DELTA;
  return little_endian_u32(bytes) == masked;
}

// The magic number that ends every table file RocksDB writes (its block-based tables).
bool ends_as_a_table(std::string_view last) {
  constexpr std::array<unsigned char, 8> MAGIC = {0xf7, 0xcf, 0xf4, 0x85, 0xb7, 0x41, 0xe2, 0x88};
  return last.size() == MAGIC.size() && std::equal(MAGIC.begin(), MAGIC.end(), last.begin(),
                                                   [](unsigned char m, char c) {
                                                     return m == static_cast<unsigned char>(c);
                                                   });
}

// The id RocksDB writes to IDENTITY: 36 characters of hexadecimal digits and dashes, as the
// system's random UUIDs read.
bool identity_form(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

// What CURRENT holds: the name of the manifest and a newline.
bool current_form(std::string_view text) {
  return text.ends_with('\n') &&
         !number_in(text.substr(0, text.size() - 1), "MANIFEST-", "").empty();
}

// The store's info log: empty (an open killed as it began it), or lines that begin with their
// time, "2026/01/31-12:00:00.123456 ".
bool info_log_form(std::string_view text) {
  if (text.empty()) return true;
  constexpr std::string_view SHAPE = "dddd/dd/dd-dd:dd:dd.dddddd ";
  if (text.size() < SHAPE.size()) return false;
  for (std::size_t i = 0; i < SHAPE.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (SHAPE[i] == 'd' ? !digit : text[i] != SHAPE[i]) return false;
  }
  return true;
}

Found classify(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  if (!entry.is_regular_file(error) || entry.is_symlink(error)) return Found::Foreign;
  const std::filesystem::path& path = entry.path();
  const std::string name = path.filename().string();
  constexpr std::size_t LOG_HEAD = 32768;
  // Stays so for a file that cannot be read, which is taken for no file of the store's.
  std::size_t size = SIZE_MAX;
  if (!number_in(name, "", ".sst").empty()) {
    return ends_as_a_table(read_bytes(path, 8, /*from_end=*/true)) ? Found::StoreData
                                                                    : Found::Foreign;
  }
  if (!number_in(name, "", ".log").empty()) {
    // A write-ahead log is made once the store's CURRENT file is there (RocksDB makes no new
    // store beside one): it is empty or begins with a record.
    std::string head = read_bytes(path, LOG_HEAD, false, &size);
    return size == 0 || starts_with_log_record(head) ? Found::StoreData : Found::Foreign;
  }
  if (std::string_view number = number_in(name, "MANIFEST-", ""); !number.empty()) {
    if (!starts_with_log_record(read_bytes(path, LOG_HEAD, false))) return Found::Foreign;
    // The first manifest is written by the open that makes the store, before its CURRENT
    // file; every later one names the store's files.
    return number.find_first_not_of('0') == number.size() - 1 && number.back() == '1'
               ? Found::Leftover
               : Found::StoreData;
  }
  if (name == "IDENTITY") {
    return identity_form(read_bytes(path, 64, false)) ? Found::Leftover : Found::Foreign;
  }
  if (name == "LOCK") {
    // RocksDB locks the file and writes nothing into it.
    (void)read_bytes(path, 0, false, &size);
    return size == 0 ? Found::Leftover : Found::Foreign;
  }
  if (name == "LOG" || !number_in(name, "LOG.old.", "").empty()) {
    return info_log_form(read_bytes(path, 64, false)) ? Found::Leftover : Found::Foreign;
  }
  if (!number_in(name, "", ".dbtmp").empty()) {
    // The identity or the CURRENT file, written under a temporary name and then renamed.
    std::string text = read_bytes(path, 64, false, &size);
    return size == 0 || identity_form(text) || current_form(text) ? Found::Leftover
                                                                   : Found::Foreign;
  }
  return Found::Foreign;
}

}  // namespace

bool unfinished_options_file(std::string_view name) {
  return !number_in(name, "OPTIONS-", ".dbtmp").empty();
}

StorageResult<bool> check_holds_a_store_or_nothing(const std::filesystem::path& path) {
  if (current_form(read_bytes(path / "CURRENT", 64, false))) return true;
  std::vector<std::string> names;
  bool more = false;
  bool store_data = false;
  const std::error_code error = util::for_each_entry(path, [&](const std::filesystem::path& file) {
    std::error_code unread;
    const Found found = classify(std::filesystem::directory_entry(file, unread));
    if (found == Found::StoreData) store_data = true;
    if (found != Found::Foreign) return true;
    if (names.size() == SHOWN_NAMES) {
      more = true;
      return false;
    }
    names.push_back(file.filename().string());
    return true;
  });
  if (error) return std::unexpected(StorageError::io(error.message(), error.value()));
  if (store_data) {
    return std::unexpected(StorageError::corruption(
        "the store's CURRENT file is missing: the directory holds a store's tables and logs "
        "but not the file that names their manifest"));
  }
  if (names.empty()) return false;
  std::sort(names.begin(), names.end());
  std::string listed;
  for (const std::string& name : names) {
    listed += (listed.empty() ? "" : ", ") + util::debug_string(name);
  }
  if (more) listed += ", ...";
  return std::unexpected(StorageError::unsupported(
      "the directory holds files that are not a store (" + listed +
      "); a new store is made only in an empty or new directory",
      ENOTEMPTY));
}

void release_preallocated_blocks(const std::filesystem::path& path) {
  util::for_each_entry(path, [](const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (number_in(name, "", ".log").empty() && number_in(name, "MANIFEST-", "").empty()) {
      return true;
    }
    int fd;
    do {
      fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return true;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_blksize > 0) {
      const auto block = static_cast<std::uint64_t>(info.st_blksize);
      const auto size = static_cast<std::uint64_t>(info.st_size);
      const std::uint64_t used = (size + block - 1) / block * block;
      // A file cut to its own size keeps its bytes and lets go of the blocks past them.
      if (static_cast<std::uint64_t>(info.st_blocks) * 512 > used) {
        (void)::ftruncate(fd, info.st_size);
      }
    }
    ::close(fd);
    return true;
  });
}

}  // namespace quarn::store::rocks
