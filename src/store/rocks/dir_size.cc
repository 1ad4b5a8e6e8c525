#include <sys/stat.h>

#include <system_error>

#include "store/rocks/rocks_storage.h"

namespace quarn::store {

std::uint64_t dir_size(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0) continue;
    total += S_ISDIR(info.st_mode) ? dir_size(it->path()) : static_cast<std::uint64_t>(info.st_size);
  }
  return total;
}

}  // namespace quarn::store
