/*
 * Walks a directory stream that its unique_ptr closes on every way out, including an exception
 * from visit.
 */
#include "util/dir_entries.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace quarn::util {

std::error_code for_each_entry(const std::filesystem::path& directory,
                               absl::FunctionRef<bool(const std::filesystem::path&)> visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return {errno, std::generic_category()};
  for (;;) {
    // readdir returns null both at the end and on failure; errno still being 0 marks the end, so
    // clear what visit may have set.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return {errno, std::generic_category()};
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!visit(directory / entry->d_name)) return {};
  }
}

}  // namespace quarn::util
