/*
 * Tells from a path alone whether a manifest is live: its directory part is joined with CURRENT in
 * a stack buffer, and the name read from that file is compared with the path's last component. A
 * name without the manifest prefix is answered before a file is opened.
 */
#include "store/rocks/manifest_keeper.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace quarn::store::rocks {
namespace {

constexpr std::string_view MANIFEST_PREFIX = "MANIFEST-";
constexpr std::string_view CURRENT_NAME = "CURRENT";

}  // namespace

bool named_by_current(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t directory = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(path).substr(directory);
  if (!name.starts_with(MANIFEST_PREFIX)) return false;
  char current[PATH_MAX];
  // `directory` counts the slash and the 1 is the terminating null: "/db/MANIFEST-000005" needs 4
  // + 7 + 1 = 12 bytes for "/db/CURRENT".
  if (directory + CURRENT_NAME.size() + 1 > sizeof current) return false;
  std::memcpy(current, path.data(), directory);
  std::memcpy(current + directory, CURRENT_NAME.data(), CURRENT_NAME.size());
  current[directory + CURRENT_NAME.size()] = '\0';
  int fd;
  do {
    fd = ::open(current, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char text[64];
  ssize_t got;
  do {
    got = ::read(fd, text, sizeof text);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return false;
  std::string_view named(text, static_cast<std::size_t>(got));
  // The name in CURRENT is followed by a newline, which the path lacks.
  if (named.ends_with('\n')) named.remove_suffix(1);
  return named == name;
}

rocksdb::IOStatus kept_manifest(const std::string& path) {
  return rocksdb::IOStatus::IOError("kept: the store's CURRENT file names this manifest", path);
}

}  // namespace quarn::store::rocks
