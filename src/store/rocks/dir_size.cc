/*
 * Adds up the file sizes under a path, descending into subdirectories; a symbolic link counts as
 * itself, since lstat does not follow it.
 */
#include <sys/stat.h>

#include <system_error>

#include "store/rocks/rocks_storage.h"
#include "util/dir_entries.h"

namespace quarn::store {

std::uint64_t dir_size(const std::filesystem::path& path) {
  std::uint64_t total = 0;
  util::for_each_entry(path, [&](const std::filesystem::path& file) {
    struct stat info;
    // An entry that cannot be examined adds nothing to the total.
    if (lstat(file.c_str(), &info) != 0) return true;
    total += S_ISDIR(info.st_mode) ? dir_size(file) : static_cast<std::uint64_t>(info.st_size);
    return true;
  });
  return total;
}

}  // namespace quarn::store
